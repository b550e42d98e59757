#include "catalogue/FileBytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "catalogue/Errors.h"

namespace consulta::catalogue {

bool FileBytes::readAll(int fd, std::size_t expected, const std::string& path, std::size_t limit) {
    size_ = 0;
    reserve(std::min(expected, limit) + 1);  // one more, so the end is found without a second buffer
    for (;;) {
        if (size_ > limit) {
            return false;
        }
        if (size_ == capacity_) {
            reserve(std::min(capacity_ * 2, limit + 1));
        }
        ssize_t got = ::read(fd, bytes_.get() + size_, capacity_ - size_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileError("Cannot read file \"" + path + "\". " + std::strerror(errno));
        }
        if (got == 0) {
            return true;
        }
        size_ += static_cast<std::size_t>(got);
    }
}

void FileBytes::reserve(std::size_t capacity) {
    auto bigger = std::make_unique_for_overwrite<unsigned char[]>(capacity);
    if (size_ > 0) {
        // Only the size_ bytes already read are copied; the rest is still uninitialised.
        std::memcpy(bigger.get(), bytes_.get(), size_);
    }
    bytes_ = std::move(bigger);
    capacity_ = capacity;
}

}  // namespace consulta::catalogue

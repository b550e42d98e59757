#include "http/BodySpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/Errors.h"

namespace consulta::http {

namespace {

std::string reasonOf(int error) {
    return std::strerror(error);
}

// An unnamed file in `folder`; where the file system has none, a named one whose name is left
// in `named` (empty for an unnamed one).
common::UniqueFd openUnnamedIn(const std::string& folder, std::string& named) {
    named.clear();
    common::UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd.valid() || (errno != EOPNOTSUPP && errno != EISDIR)) {
        return fd;
    }
    std::string pattern = (std::filesystem::path(folder) / ".corpo-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (fd.valid()) {
        named = name.data();
    }
    return fd;
}

std::string procPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

bool writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        bytes += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

BodySpool::BodySpool(const std::string& folder, std::size_t cap) : cap_(cap) {
    std::string named;
    fd_ = openUnnamedIn(folder, named);
    if (!fd_.valid()) {
        throw common::SystemError(folder + ": no file for a request's body can be made there (" +
                                  reasonOf(errno) + ")");
    }
    if (!named.empty()) {
        ::unlink(named.c_str());
    }
}

bool BodySpool::append(std::string_view bytes) {
    if (!writeAll(fd_.get(), bytes.data(), bytes.size())) {
        error_ = reasonOf(errno);
        return false;
    }
    size_ += bytes.size();
    return true;
}

void BodySpool::keepAs(const std::string& path) const {
    if (::linkat(AT_FDCWD, procPath(fd_.get()).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return;
    }
    if (errno != EXDEV && errno != ENOENT) {
        throw common::SystemError(path + ": the request's body cannot be kept there (" + reasonOf(errno) +
                                  ")");
    }
    // Another file system (or a spool file with no name left to link): copied, then named whole.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::string named;
    const common::UniqueFd copy = openUnnamedIn(folder.empty() ? "." : folder, named);
    const auto fail = [&](int error) {
        if (!named.empty()) {
            ::unlink(named.c_str());
        }
        throw common::SystemError(path + ": the request's body cannot be kept there (" + reasonOf(error) +
                                  ")");
    };
    if (!copy.valid()) {
        fail(errno);
    }
    char chunk[64 * 1024];
    for (off_t at = 0; static_cast<std::size_t>(at) < size_;) {
        const ssize_t got = ::pread(fd_.get(), chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || !writeAll(copy.get(), chunk, static_cast<std::size_t>(got))) {
            fail(got == 0 ? EIO : errno);
        }
        at += got;
    }
    const int linked = named.empty() ? ::linkat(AT_FDCWD, procPath(copy.get()).c_str(), AT_FDCWD,
                                                path.c_str(), AT_SYMLINK_FOLLOW)
                                     : ::link(named.c_str(), path.c_str());
    if (linked != 0) {
        fail(errno);
    }
    if (!named.empty()) {
        ::unlink(named.c_str());
    }
}

}  // namespace consulta::http

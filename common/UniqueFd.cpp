#include "common/UniqueFd.h"

#include <unistd.h>

namespace consulta::common {

UniqueFd::~UniqueFd() {
    reset();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

void UniqueFd::reset(int fd) {
    // Whoever needs close()'s result calls close(); here it can change nothing.
    (void)close();
    fd_ = fd;
}

int UniqueFd::close() {
    // Retrying close() after EINTR could close a descriptor another thread just got.
    return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0;
}

}  // namespace consulta::common

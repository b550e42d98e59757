#include "UniqueFd.h"

#include <unistd.h>

namespace consulta::catalogue {

UniqueFd::~UniqueFd() {
    close();
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int UniqueFd::close() {
    // Retrying close() after EINTR could close a descriptor another thread just got.
    return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0;
}

}  // namespace consulta::catalogue

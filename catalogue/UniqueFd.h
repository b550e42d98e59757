// Owns a POSIX file descriptor and closes it when it goes (closing also drops its locks).
#pragma once

#include <utility>

namespace consulta::catalogue {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and answers close()'s result (0 or -1 with errno), for writers that must
    // know whether the data reached the file.
    int close();

private:
    int fd_ = -1;
};

}  // namespace consulta::catalogue

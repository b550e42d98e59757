// Owns one POSIX file descriptor and closes it when it goes (closing also drops its locks).
#pragma once

#include <utility>

namespace consulta::common {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes `fd` as it comes from the call that made it: -1 (a failed call) owns nothing.
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd();
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Closes what it owns (its result unseen) and owns `fd` instead.
    void reset(int fd = -1);
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    // Closes now and answers close()'s result (0, or -1 with errno), for writers that must
    // know whether their data reached the file. 0 when it owned nothing.
    int close();

private:
    int fd_ = -1;
};

}  // namespace consulta::common

// The process's own standard error kept in a file while the object lives, for tests that read
// what a library of the process says there (the terminal link's start, the port it took). A
// file rather than a pipe, so a long run never blocks on it; what was caught goes on to the
// real standard error at the end, so nothing is lost from the test's output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace consulta::testing {

class CaughtStandardError {
public:
    CaughtStandardError() {
        char path[] = "/tmp/caught-stderr-XXXXXX";
        file_ = ::mkstemp(path);
        ::unlink(path);
        std::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(file_, 2);
    }
    ~CaughtStandardError() {
        const std::string caught = text();
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        ::close(file_);
        std::fputs(caught.c_str(), stderr);
    }
    CaughtStandardError(const CaughtStandardError&) = delete;
    CaughtStandardError& operator=(const CaughtStandardError&) = delete;

    // Everything written so far.
    std::string text() const {
        std::fflush(stderr);
        std::string out;
        char chunk[512];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(file_, chunk, sizeof chunk, at);
            if (got <= 0) {
                return out;
            }
            out.append(chunk, static_cast<std::size_t>(got));
            at += got;
        }
    }

private:
    int file_ = -1;
    int saved_ = -1;
};

// The port the terminal link says the system picked for it, in `said` (its standard error):
// `which` is "terminals' port" or "web port". 0 when it says none.
inline std::uint16_t pickedPort(std::string_view said, std::string_view which) {
    const std::string line = "termlink: " + std::string(which) + " ";
    const std::size_t at = said.find(line);
    if (at == std::string_view::npos || said.find('\n', at) == std::string_view::npos) {
        return 0;  // not said, or not whole yet
    }
    return static_cast<std::uint16_t>(
        std::strtoul(std::string(said.substr(at + line.size(), 5)).c_str(), nullptr, 10));
}

}  // namespace consulta::testing

// The reference programs' save, the steps the product file's save takes: a temporary file
// beside the target, written, flushed to disk, renamed over it, the folder flushed. A failure
// ends the program with a line naming `program` and the file.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace consulta::bench {

[[noreturn]] inline void fail(const char* program, const std::string& what) {
    std::fprintf(stderr, "%s: %s: %s\n", program, what.c_str(), std::strerror(errno));
    std::exit(1);
}

inline void saveAsTheProductFileIs(const char* program, const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".saving-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd == -1) {
        fail(program, temporary);
    }
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(program, temporary);
        }
        written += static_cast<std::size_t>(put);
    }
    if (::fsync(fd) == -1 || ::close(fd) == -1 || ::rename(temporary.c_str(), path.c_str()) == -1) {
        fail(program, path);
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd != -1) {
        (void)::fsync(folderFd);
        ::close(folderFd);
    }
}

}  // namespace consulta::bench

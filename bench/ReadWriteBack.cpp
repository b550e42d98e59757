// The least a convert must do: read the file's bytes and write them back as the save does (a
// temporary file beside the target, flushed to disk, renamed over it, the folder flushed).
//   read_write_back IN OUT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "read_write_back: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_write_back IN OUT\n");
        return 2;
    }
    const std::string in = argv[1];
    const std::string out = argv[2];
    const int source = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (source == -1 || ::fstat(source, &st) == -1) {
        fail(in);
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<char[]> bytes(new char[size]);  // not zeroed: every byte is read over
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(source, bytes.get() + filled, size - filled);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            fail(in);
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(source);

    const std::string temporary = out + ".saving-" + std::to_string(::getpid());
    const int target = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (target == -1) {
        fail(temporary);
    }
    for (std::size_t written = 0; written < filled;) {
        const ssize_t put = ::write(target, bytes.get() + written, filled - written);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(temporary);
        }
        written += static_cast<std::size_t>(put);
    }
    if (::fsync(target) == -1 || ::close(target) == -1 || ::rename(temporary.c_str(), out.c_str()) == -1) {
        fail(out);
    }
    const int folder = ::open(folderOf(out).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder != -1) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return 0;
}

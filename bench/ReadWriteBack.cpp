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
#include <string_view>

#include "bench/ReferenceSave.h"

namespace {

constexpr const char* kProgram = "read_write_back";

[[noreturn]] void fail(const std::string& what) {
    consulta::bench::fail(kProgram, what);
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

    consulta::bench::saveAsTheProductFileIs(kProgram, out, std::string_view(bytes.get(), filled));
    return 0;
}

// A file's bytes read whole into a buffer that is never zeroed first: every byte kept is read
// over. For the product files that cannot be mapped (empty, not regular, grown since their
// size was taken).
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace consulta::catalogue {

class FileBytes {
public:
    std::span<const unsigned char> view() const { return {bytes_.get(), size_}; }

    // Reads `fd` to its end from where it stands, which is its start: a mapping and pread do
    // not move it. Plain reads, so a file that cannot seek reads too. The expected size is
    // only a hint. Throws FileError "Cannot open file "%s". %s" naming `path`.
    void readAll(int fd, std::size_t expected, const std::string& path);

private:
    void reserve(std::size_t capacity);

    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace consulta::catalogue

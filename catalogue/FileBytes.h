// A file's bytes read whole into a buffer that is never zeroed first: every byte kept is read
// over. The one reader of a whole file: the product files that cannot be mapped (empty, not
// regular, grown since their size was taken), the lists of the import folder and
// catalogue-tool's CSV when it cannot be mapped.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace consulta::catalogue {

class FileBytes {
public:
    std::span<const unsigned char> view() const { return {bytes_.get(), size_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.get()), size_}; }

    // Reads `fd` to its end from where it stands, which is its start: a mapping and pread do
    // not move it. Plain reads, so a file that cannot seek reads too. The expected size is
    // only a hint. Throws FileError "Cannot read file "%s". %s" naming `path`. False, with
    // the bytes read so far, when the file holds more than `limit` bytes.
    bool readAll(int fd, std::size_t expected, const std::string& path,
                 std::size_t limit = std::numeric_limits<std::size_t>::max() - 1);

private:
    void reserve(std::size_t capacity);

    std::unique_ptr<unsigned char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace consulta::catalogue

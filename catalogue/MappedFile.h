// A file's bytes mapped read-only into memory, to be read without copying them. Locks are only
// advisory, so another program may shorten the file while it is mapped; the pages cut off then
// read as zeros instead of ending the process with SIGBUS (a handler puts a page of zeros in
// their place), and cutShort() tells, so that what was made of the bytes can be dropped and the
// file read again.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace consulta::catalogue {

class MappedFile {
public:
    // The first `size` bytes of the open file `fd`; nullopt when they cannot be mapped (an empty
    // file, one that is not a regular file, or more mappings at once than are watched).
    static std::optional<MappedFile> map(int fd, std::size_t size);

    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const unsigned char> bytes() const { return {begin_, size_}; }
    // Whether a page of the mapping was found cut off the file (or unreadable) since the map.
    bool cutShort() const;

private:
    MappedFile(const unsigned char* begin, std::size_t size, std::size_t guard);

    const unsigned char* begin_;
    std::size_t size_;
    std::size_t guard_;  // the watched range's slot; kNoGuard once moved from
};

}  // namespace consulta::catalogue

// A 64-bit hash of a file's bytes, fed in pieces of any size: cheap (four independent lanes of
// eight bytes, so a step does not wait for the one before), and enough to tell whether a
// content changed, which is all the product file asks of it at shut-down.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace consulta::catalogue {

class ContentHasher {
public:
    void add(const unsigned char* bytes, std::size_t size);
    // The hash of everything added; the hasher is spent.
    std::uint64_t finish();

    // The hash of what the file at `path` holds now, read in pieces; nullopt when it cannot be
    // read.
    static std::optional<std::uint64_t> ofFile(const std::string& path);

private:
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kBlockSize = 8 * kLanes;

    void mixBlock(const unsigned char* block);

    std::array<std::uint64_t, kLanes> lanes_{1, 2, 3, 4};  // apart, so a word counts by its place
    std::array<unsigned char, kBlockSize> block_{};
    std::size_t pending_ = 0;
    std::uint64_t size_ = 0;
};

}  // namespace consulta::catalogue

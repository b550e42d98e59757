/*
 * Hashes bytes 32 at a time: add() cuts its input into blocks, mixBlock() feeds each of a block's
 * four words to its own lane, and finish() pads the last block and folds the lanes into one
 * number. Bytes short of a block wait in block_ for the next add(), so the way the input is split
 * does not change the result.
 */
#include "catalogue/ContentHasher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/UniqueFd.h"

namespace consulta::catalogue {

namespace {

// The multiplier is odd, so for a given hash two different words never give the same result; the
// shift brings high bits down, which a multiplication alone never does.
std::uint64_t mix(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ULL;
    return hash ^ (hash >> 29);
}

}  // namespace

void ContentHasher::add(const unsigned char* bytes, std::size_t size) {
    size_ += size;
    std::size_t i = 0;
    // A block begun by an earlier piece is finished first.
    while (i < size && pending_ != 0) {
        block_[pending_++] = bytes[i++];
        if (pending_ == kBlockSize) {
            mixBlock(block_.data());
            pending_ = 0;
        }
    }
    // Pieces of 50 and 20 bytes: the first mixes 32 and leaves 18 pending, the second completes
    // that block with 14 and leaves 6.
    for (; i + kBlockSize <= size; i += kBlockSize) {
        mixBlock(bytes + i);
    }
    for (; i < size; ++i) {
        block_[pending_++] = bytes[i];
    }
}

std::uint64_t ContentHasher::finish() {
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(pending_), block_.end(), 0);
    mixBlock(block_.data());
    // Starting from the size tells apart inputs that differ only in trailing zeros, which the
    // padding would make equal.
    std::uint64_t hash = size_;
    for (std::uint64_t lane : lanes_) {
        hash = mix(hash, lane);
    }
    return hash * 0xff51afd7ed558ccdULL;
}

void ContentHasher::mixBlock(const unsigned char* block) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
        std::uint64_t word = 0;
        std::memcpy(&word, block + 8 * lane, 8);
        lanes_[lane] = mix(lanes_[lane], word);
    }
}

std::optional<std::uint64_t> ContentHasher::ofFile(const std::string& path) {
    common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    ContentHasher hasher;
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return hasher.finish();
        }
        hasher.add(buffer.data(), static_cast<std::size_t>(got));
    }
}

}  // namespace consulta::catalogue

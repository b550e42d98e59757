// Little-endian numbers in a byte buffer, the one way the binary packet reader decodes them.
// The caller keeps the bytes within its buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace consulta::catalogue::littleendian {

// The unsigned number of `Size` bytes (at most 8) at `bytes`.
template <std::size_t Size>
std::uint64_t decodeFixed(const unsigned char* bytes) {
    static_assert(Size <= 8);
    std::uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, bytes, Size);  // one load instead of a byte at a time
    } else {
        for (std::size_t i = Size; i-- > 0;) {
            value = (value << 8) | bytes[i];
        }
    }
    return value;
}

inline std::uint32_t decode32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(decodeFixed<4>(bytes));
}

// The unsigned number of `size` bytes at `bytes`; bytes past the eighth shift out.
inline std::uint64_t decode(const unsigned char* bytes, std::size_t size) {
    switch (size) {  // the sizes the packet's numbers have, read without a loop
        case 1:
            return decodeFixed<1>(bytes);
        case 2:
            return decodeFixed<2>(bytes);
        case 4:
            return decodeFixed<4>(bytes);
        case 8:
            return decodeFixed<8>(bytes);
        default:
            break;
    }
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

}  // namespace consulta::catalogue::littleendian

// Bytes from the kernel's random source, for salts, session ids and API tokens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace consulta::access {

// `count` random bytes from getrandom(2); throws common::SystemError when the kernel refuses.
std::string secureRandomBytes(std::size_t count);
// The same as lowercase hex digits, two a byte: ids and tokens that stand anywhere unescaped.
std::string secureRandomHex(std::size_t count);
// Bytes as lowercase hex digits.
std::string hexOf(std::string_view bytes);

}  // namespace consulta::access

// Bytes from the kernel's random source, for salts and API tokens.
#pragma once

#include <cstddef>
#include <string>

namespace consulta::access {

// `count` random bytes from getrandom(2); throws common::SystemError when the kernel refuses.
std::string secureRandomBytes(std::size_t count);

}  // namespace consulta::access

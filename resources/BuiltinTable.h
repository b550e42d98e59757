// The built-in initial product table: a binary data packet carried inside the program, loaded
// when there is no product file (or it is empty).
#pragma once

#include <span>

namespace consulta::resources {

// The packet's bytes, valid for the whole run.
std::span<const unsigned char> builtinInitialTable();

}  // namespace consulta::resources

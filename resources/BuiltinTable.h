// The built-in initial product table: a binary data packet carried inside the program, loaded
// when there is no product file (or it is empty).
#pragma once

#include <span>

namespace consulta::resources {

// The packet's bytes, valid for the whole run.
std::span<const unsigned char> builtinInitialTable();

// Once the packet has been read: its pages leave the process's resident memory (they stay in
// the system's cache of the program file). The bytes stay valid; a later read brings the pages
// back from the program file.
void releaseBuiltinInitialTablePages();

}  // namespace consulta::resources

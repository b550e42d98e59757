// The process's limit on open descriptors, raised for servers and clients of many terminals.
#pragma once

#include <cstddef>

namespace termlink {

// Raises the soft limit toward `wanted`, as far as the hard limit lets it, and never lowers it:
// the process may already need more. Left as it was when the system refuses, which only means
// that fewer connections fit.
void raiseFileLimit(std::size_t wanted);

}  // namespace termlink

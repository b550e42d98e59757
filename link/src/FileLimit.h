// The process's limit on open descriptors, raised for servers and clients of many terminals.
#pragma once

#include <cstddef>

namespace termlink {

// Raises the soft limit toward `wanted`, as far as the hard limit lets it, and never lowers it:
// the process may already need more. Left as it was when the system refuses, which only means
// that fewer connections fit. Answers the soft limit as it is then.
std::size_t raiseFileLimit(std::size_t wanted);

// How many descriptors the process holds open now.
std::size_t openDescriptors();

}  // namespace termlink

// How the window program and the server end, one list for both (the README lists them): a
// script or systemd tells a refused start from a normal end by the status alone.
#pragma once

#include "common/CommandLine.h"

namespace consulta::host::exitstatus {

inline constexpr int kNormalEnd = 0;
// The product table could not be opened (the product file unreadable, not a data packet, a
// field missing), or the window could not be built. The reason is on standard error.
inline constexpr int kNotStarted = 1;
// The run's changes could not be written at its end; the old file is as it was.
inline constexpr int kSaveFailed = 2;
// Another run (window program or server) holds the same product file.
inline constexpr int kFileInUse = 3;
// The server's terminal service did not start (the port taken, say); the link said why.
inline constexpr int kServiceNotStarted = 4;
// The run ended normally but the shop's record could not be written at its end; the last
// line of standard error says where, why and how many lines were lost.
inline constexpr int kRecordNotWritten = 5;
// A command line that cannot be carried out as given: every program's and tool's status for it.
inline constexpr int kUsage = common::kBadCommandLineStatus;

}  // namespace consulta::host::exitstatus

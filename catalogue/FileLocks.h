// Locks that other programs honour, of both common kinds: a POSIX record lock over the whole
// file (fcntl) and a whole-file lock (flock). On Linux the two are independent, so a program
// that takes only one kind ignores holders of the other.
#pragma once

namespace consulta::catalogue::filelocks {

// Non-blocking. False, with errno set (EAGAIN while another program holds a conflicting lock),
// when either kind cannot be taken. The locks go with the descriptor's close; the record lock
// also goes when the process closes any other descriptor of the same file.
bool lockForReading(int fd);
bool lockForWriting(int fd);

}  // namespace consulta::catalogue::filelocks

/*
 * Takes the record lock, then the whole-file lock, without waiting; success needs both, in the
 * same shared or exclusive mode.
 */
#include "catalogue/FileLocks.h"

#include <fcntl.h>
#include <sys/file.h>

namespace consulta::catalogue::filelocks {

namespace {

bool lockBoth(int fd, short recordType, int wholeFileOperation) {
    struct flock record {};
    // Start and length stay zero, which covers the file however far it grows.
    record.l_type = recordType;
    record.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &record) == 0 && ::flock(fd, wholeFileOperation | LOCK_NB) == 0;
}

}  // namespace

bool lockForReading(int fd) {
    return lockBoth(fd, F_RDLCK, LOCK_SH);
}

bool lockForWriting(int fd) {
    return lockBoth(fd, F_WRLCK, LOCK_EX);
}

}  // namespace consulta::catalogue::filelocks

#include "access/AccessFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "catalogue/AtomicFileWriter.h"
#include "catalogue/Errors.h"
#include "catalogue/FileBytes.h"
#include "catalogue/FilePaths.h"
#include "common/UniqueFd.h"

namespace consulta::access {

namespace {

// Hashes and token digests: readable by the program's group, nobody else.
constexpr mode_t kMode = 0660;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

[[noreturn]] void cannot(const char* what, const std::string& path) {
    throw catalogue::FileError(std::string(what) + " \"" + path + "\". " + std::strerror(errno));
}

}  // namespace

AccessFile AccessFile::besideProductFile(const std::string& productPath) {
    const std::string target = catalogue::filepaths::finalTarget(productPath).value_or(productPath);
    return AccessFile(catalogue::filepaths::directoryOf(target) + "/" + kFileName);
}

AccessList AccessFile::read() const {
    common::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return AccessList();
        }
        cannot("Cannot open file", path_);
    }
    catalogue::FileBytes bytes;
    bytes.readAll(fd.get(), 0, path_);
    const auto view = bytes.view();
    return AccessList::parse(std::string_view(reinterpret_cast<const char*>(view.data()), view.size()),
                             path_);
}

void AccessFile::update(const std::function<void(AccessList&)>& change) const {
    // The lock file stays, as the product file's does: removing it would let two writers lock two files.
    const std::string lockPath = path_ + ".lock";
    // Read-only is enough for flock, so any member of the group can take it whoever made the file.
    common::UniqueFd lock(::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kMode));
    if (!lock.valid()) {
        cannot("Cannot create file", lockPath);
    }
    while (::flock(lock.get(), LOCK_EX) == -1) {
        if (errno != EINTR) {
            cannot("Cannot lock file", lockPath);
        }
    }
    AccessList list = read();
    change(list);
    // A new file gets its mode here; the atomic writer keeps the mode of the file it replaces.
    const int made = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kMode);
    if (made >= 0) {
        (void)::fchmod(made, kMode);  // whatever the umask took away, the group keeps its access
        ::close(made);
    } else if (errno != EEXIST) {
        cannot("Cannot create file", path_);
    }
    catalogue::AtomicFileWriter::write(path_, list.text());
}

const AccessList& AccessFile::current(std::string* problem) {
    struct stat status {};
    if (::stat(path_.c_str(), &status) == -1) {
        if (errno == ENOENT) {
            cached_ = AccessList();
            cachedStatus_.reset();
            readOnce_ = true;
        } else if (problem != nullptr) {
            *problem = "Cannot open file \"" + path_ + "\". " + std::strerror(errno);
        }
        return cached_;
    }
    if (readOnce_ && cachedStatus_ && sameFile(*cachedStatus_, status)) {
        return cached_;
    }
    cachedStatus_ = status;
    readOnce_ = true;
    try {
        cached_ = read();
    } catch (const std::exception& error) {
        if (problem != nullptr) {
            *problem = error.what();
        }
    }
    return cached_;
}

}  // namespace consulta::access

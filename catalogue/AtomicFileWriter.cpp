#include "AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Errors.h"
#include "UniqueFd.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw FileError(std::string(what) + " file \"" + path + "\". " + std::strerror(error));
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string name) : name_(std::move(name)) {}
    ~TemporaryFile() {
        if (!kept_) {
            ::unlink(name_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }

private:
    std::string name_;
    bool kept_ = false;
};

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail("Cannot write", path, written < 0 ? errno : ENOSPC);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void AtomicFileWriter::write(const std::string& path, std::string_view bytes) {
    // The old file is opened for writing, not changed: that refuses a read-only file as
    // truncating it would, and the write lock refuses while another program reads it.
    UniqueFd old(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    mode_t mode;
    if (old.valid()) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        struct stat st {};
        if (::fcntl(old.get(), F_SETLK, &lock) == -1 || ::fstat(old.get(), &st) == -1) {
            fail("Cannot create", path, errno);
        }
        mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        fail("Cannot create", path, errno);
    }

    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd.valid()) {
        fail("Cannot create", path, errno);
    }
    TemporaryFile temporary(name.data());
    if (::fchmod(fd.get(), mode) == -1) {
        fail("Cannot create", path, errno);
    }
    writeAll(fd.get(), bytes, path);
    if (::fsync(fd.get()) == -1 || fd.close() == -1) {
        fail("Cannot write", path, errno);
    }
    if (::rename(temporary.name().c_str(), path.c_str()) == -1) {
        fail("Cannot create", path, errno);
    }
    temporary.keep();
    // The new content is in place; syncing the directory only makes the rename itself
    // durable, and some file systems refuse it, so its result cannot undo anything.
    UniqueFd directory(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) {
        ::fsync(directory.get());
    }
}

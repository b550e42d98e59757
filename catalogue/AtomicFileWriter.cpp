#include "AtomicFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Errors.h"
#include "FileLocks.h"
#include "UniqueFd.h"

namespace consulta::catalogue {

namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw FileError(std::string(what) + " file \"" + path + "\". " + std::strerror(error));
}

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

AtomicFileWriter::AtomicFileWriter(std::string path) : path_(std::move(path)) {
    // The old file is opened for writing, not changed: that refuses a read-only file as
    // truncating it would, and the write lock refuses while another program reads it.
    old_ = common::UniqueFd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
    mode_t mode;
    if (old_.valid()) {
        struct stat st {};
        if (!filelocks::lockForWriting(old_.get()) || ::fstat(old_.get(), &st) == -1) {
            fail("Cannot create", path_, errno);
        }
        mode = st.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        fail("Cannot create", path_, errno);
    }

    std::string pattern = path_ + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = common::UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd_.valid()) {
        fail("Cannot create", path_, errno);
    }
    temporary_ = name.data();
    if (::fchmod(fd_.get(), mode) == -1) {
        int error = errno;
        ::unlink(temporary_.c_str());
        fail("Cannot create", path_, error);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_) {
        fd_.close();
        ::unlink(temporary_.c_str());
    }
}

void AtomicFileWriter::append(std::string_view bytes) {
    writeAll(fd_.get(), bytes, path_);
}

void AtomicFileWriter::commit() {
    if (::fsync(fd_.get()) == -1 || fd_.close() == -1) {
        fail("Cannot write", path_, errno);
    }
    if (::rename(temporary_.c_str(), path_.c_str()) == -1) {
        fail("Cannot create", path_, errno);
    }
    committed_ = true;
    // The new content is in place; syncing the directory only makes the rename itself
    // durable, and some file systems refuse it, so its result cannot undo anything.
    common::UniqueFd directory(::open(directoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.valid()) {
        ::fsync(directory.get());
    }
}

void AtomicFileWriter::write(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    writer.append(bytes);
    writer.commit();
}

}  // namespace consulta::catalogue

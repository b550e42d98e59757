/*
 * Appends bytes to named files in one folder through POSIX calls, keeping the last file open
 * between calls. The descriptor and its name belong together: both are set once an open succeeds
 * and both are cleared on a failed write or sync or when that file is removed, so the next append
 * opens afresh. Errors travel as text, empty meaning success.
 */
#include "record/FolderSink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace consulta::record {

namespace {

std::string failure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

FolderSink::FolderSink(std::string folder) : folder_(std::move(folder)) {}

std::string FolderSink::makeFolder() const {
    // A folder already there is no error, so this can run before each open. Only the last part of
    // the path is made; its parents must exist.
    if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
        return failure("cannot create the folder", folder_, errno);
    }
    return {};
}

// A file removed while open (the folder deleted, say) still takes writes that nobody will
// ever read: such a file is let go and made again.
std::string FolderSink::openFile(const std::string& name) {
    struct stat status {};
    // The link count falls to 0 when an open file loses its last name, though the descriptor still
    // works.
    if (file_.valid() && name == openName_ && ::fstat(file_.get(), &status) == 0 && status.st_nlink > 0) {
        return {};
    }
    file_.reset();
    openName_.clear();
    if (std::string error = makeFolder(); !error.empty()) {
        return error;
    }
    const std::string path = pathOf(name);
    common::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        return failure("cannot open", path, errno);
    }
    file_ = std::move(fd);
    openName_ = name;
    return {};
}

SinkResult FolderSink::append(const std::string& name, std::string_view bytes) {
    SinkResult result;
    result.error = openFile(name);
    while (result.ok() && result.written < bytes.size()) {
        // A write may take fewer bytes than asked: if 60 of 100 go through, the next round sends
        // the other 40 from offset 60.
        const ssize_t done =
            ::write(file_.get(), bytes.data() + result.written, bytes.size() - result.written);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            // A result of 0 sets no errno, so it is reported as a full disk and ends the loop,
            // which would otherwise make no progress.
            result.error = failure("cannot write", pathOf(name), done < 0 ? errno : ENOSPC);
            file_.reset();  // opened afresh next time, which finds a removed file or folder
            openName_.clear();
        } else {
            result.written += static_cast<std::size_t>(done);
        }
    }
    return result;
}

bool FolderSink::isEmptyOrMissing(const std::string& name) {
    struct stat status {};
    return ::stat(pathOf(name).c_str(), &status) != 0 || status.st_size == 0;
}

std::string FolderSink::sync() {
    if (file_.valid() && ::fdatasync(file_.get()) != 0) {
        // Saved first, since closing the file below may overwrite errno.
        const int error = errno;
        const std::string path = pathOf(openName_);
        file_.reset();
        openName_.clear();
        return failure("cannot write", path, error);
    }
    return {};
}

std::vector<std::string> FolderSink::fileNames() {
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(folder_.c_str()), ::closedir);
    if (!folder) {
        return names;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        // Some file systems report no entry type, so unknown ones are listed too; remove checks
        // the type itself.
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
            names.emplace_back(entry->d_name);
        }
    }
    return names;
}

std::string FolderSink::remove(const std::string& name) {
    const std::string path = pathOf(name);
    struct stat status {};
    // Only a plain file of ours, never what a link points to.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        // A missing name counts as success, as nothing is left to remove.
        return {};
    }
    if (::unlink(path.c_str()) != 0) {
        return failure("cannot remove", path, errno);
    }
    if (name == openName_) {
        // Closing the descriptor lets the system free the removed file's space.
        file_.reset();
        openName_.clear();
    }
    return {};
}

}  // namespace consulta::record

#include "catalogue/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/Errors.h"
#include "catalogue/FileLocks.h"
#include "catalogue/FilePaths.h"
#include "common/UniqueFd.h"

namespace consulta::catalogue {

using filepaths::directoryOf;
using filepaths::finalTarget;
using filepaths::nameOf;

namespace {

constexpr std::string_view kTemporaryInfix = ".saving-";
constexpr std::size_t kTemporaryUniqueLength = 6;  // mkostemp's XXXXXX
constexpr std::string_view kSavedSuffix = ".saved";

[[noreturn]] void fail(const char* what, const std::string& path, int error) {
    throw FileError(std::string(what) + " file \"" + path + "\". " + std::strerror(error));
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

// Makes the names in `directory` durable. Some file systems refuse to sync a directory; the
// content is already safe then, so the result cannot undo anything.
void syncDirectory(const std::string& directory) {
    common::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) {
        (void)::fsync(fd.get());
    }
}

// Rewrites `to` in place with the whole content of `from`, flushed. The room is reserved
// first without changing the file, so a full disk is found before a byte of `to` changes;
// `touched` tells whether anything of it changed. Answers 0 or the errno.
int rewriteInPlace(int from, int to, bool& touched) {
    touched = false;
    struct stat source {};
    if (::fstat(from, &source) == -1) {
        return errno;
    }
    // File systems without the call reserve nothing: the copy then finds a full disk itself.
    if (::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, source.st_size) == -1 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        return errno;
    }
    touched = true;
    std::vector<char> buffer(1 << 20);
    for (off_t offset = 0; offset < source.st_size;) {
        ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got < 0 ? errno : EIO;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put =
                ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(got - done), offset + done);
            if (put < 0 && errno != EINTR) {
                return errno;
            }
            done += put > 0 ? put : 0;
        }
        offset += got;
    }
    if (::ftruncate(to, source.st_size) == -1 || ::fsync(to) == -1) {
        return errno;
    }
    return 0;
}

// A copy into a hard-linked file that a save left unfinished: `saved`, complete and flushed,
// goes into `target` (or becomes it when it is gone). Answers 0 or the errno.
int finishInterruptedCopy(const std::string& saved, const std::string& target) {
    common::UniqueFd from(::open(saved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!from.valid() || ::fstat(from.get(), &st) == -1 || !S_ISREG(st.st_mode)) {
        return 0;  // nothing of ours to finish
    }
    common::UniqueFd to(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!to.valid()) {
        return errno == ENOENT && ::rename(saved.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    if (!filelocks::lockForWriting(to.get())) {
        return errno;
    }
    bool touched = false;
    if (int error = rewriteInPlace(from.get(), to.get(), touched)) {
        return error;
    }
    ::unlink(saved.c_str());
    return 0;
}

bool isTemporaryOf(std::string_view name, std::string_view stem) {
    if (name.size() != stem.size() + kTemporaryInfix.size() + kTemporaryUniqueLength ||
        !name.starts_with(stem) || name.substr(stem.size(), kTemporaryInfix.size()) != kTemporaryInfix) {
        return false;
    }
    for (char c : name.substr(stem.size() + kTemporaryInfix.size())) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

// Removes the temporary files of `target` that no writer holds: plain files only, never
// through a link, and only while their whole-file lock can be taken.
void removeStaleTemporaries(const std::string& target) {
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(directoryOf(target).c_str()), ::closedir);
    if (!directory) {
        return;
    }
    const std::string stem = nameOf(target);
    const int at = ::dirfd(directory.get());
    while (const dirent* entry = ::readdir(directory.get())) {
        const char* name = entry->d_name;
        if (!isTemporaryOf(name, stem)) {
            continue;
        }
        common::UniqueFd fd(::openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (!fd.valid() || ::fstat(fd.get(), &opened) == -1 || !S_ISREG(opened.st_mode) ||
            ::flock(fd.get(), LOCK_EX | LOCK_NB) == -1) {
            continue;
        }
        // Still the file that was locked under that name.
        if (::fstatat(at, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev) {
            (void)::unlinkat(at, name, 0);
        }
    }
}

// Only root may give a file away; another user keeps at least the group when it is one of
// theirs, and otherwise the file is theirs, as every file they write is.
void keepOwner(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) == -1 && errno == EPERM) {
        (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
}

mode_t modeForNewFile() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string resolvedOrFail(const std::string& path) {
    std::optional<std::string> target = finalTarget(path);
    if (!target) {
        fail("Cannot create", path, errno);
    }
    return *target;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& path)
    : AtomicFileWriter(path, resolvedOrFail(path), {}, Replace::Existing) {}

AtomicFileWriter AtomicFileWriter::newFileBeside(const std::string& beside, const std::string& name) {
    const std::string besideTarget = resolvedOrFail(beside);
    const std::string path = directoryOf(besideTarget) + "/" + name;
    return AtomicFileWriter(path, path, besideTarget, Replace::Never);
}

AtomicFileWriter::AtomicFileWriter(std::string path, std::string target, std::string temporaryStem,
                                   Replace replace)
    : path_(std::move(path)), target_(std::move(target)), replace_(replace) {
    if (temporaryStem.empty()) {
        temporaryStem = target_;
    }
    struct stat old {};
    if (replace_ == Replace::Existing) {
        openOldFile(old);
    }
    removeStaleTemporaries(temporaryStem);
    temporary_ = temporaryStem;
    createTemporary(old_.valid() ? &old : nullptr);
}

// The old file is opened for writing, not changed: that refuses a read-only file as truncating
// it would, and the write locks refuse while another program reads or writes it.
void AtomicFileWriter::openOldFile(struct stat& old) {
    old_ = common::UniqueFd(::open(target_.c_str(), O_WRONLY | O_CLOEXEC));
    if (old_.valid()) {
        if (!filelocks::lockForWriting(old_.get()) || ::fstat(old_.get(), &old) == -1) {
            fail("Cannot create", path_, errno);
        }
        inPlace_ = old.st_nlink > 1;
    } else if (errno != ENOENT) {
        fail("Cannot create", path_, errno);
    }
}

void AtomicFileWriter::createTemporary(const struct stat* old) {
    std::string pattern =
        temporary_ + std::string(kTemporaryInfix) + std::string(kTemporaryUniqueLength, 'X');
    fd_ = common::UniqueFd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd_.valid()) {
        fail("Cannot create", path_, errno);
    }
    temporary_ = pattern;
    // Tells another save's cleanup that this one is at work. A new file: nobody else holds it.
    (void)::flock(fd_.get(), LOCK_EX | LOCK_NB);
    if (old != nullptr) {
        keepOwner(fd_.get(), *old);
    }
    // After the owner: a change of owner clears the set-user and set-group bits.
    if (::fchmod(fd_.get(), old != nullptr ? (old->st_mode & 07777) : modeForNewFile()) == -1) {
        int error = errno;
        ::unlink(temporary_.c_str());
        fail("Cannot create", path_, error);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_ && !keepTemporary_) {
        fd_.close();
        ::unlink(temporary_.c_str());
    }
}

void AtomicFileWriter::append(std::string_view bytes) {
    writeAll(fd_.get(), bytes, path_);
}

void AtomicFileWriter::commit() {
    if (::fsync(fd_.get()) == -1) {
        fail("Cannot write", path_, errno);
    }
    if (inPlace_) {
        copyIntoOldFile();
    } else {
        renameIntoPlace();
    }
    committed_ = true;
    syncDirectory(directoryOf(target_));
}

void AtomicFileWriter::renameIntoPlace() {
    if (fd_.close() == -1) {
        fail("Cannot write", path_, errno);
    }
    if (replace_ == Replace::Never) {
        if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) {
            return;
        }
        // A file system without the flag: the name checked, then the rename.
        struct stat st {};
        if (errno != EINVAL || ::lstat(target_.c_str(), &st) == 0) {
            fail("Cannot create", path_, errno == EINVAL ? EEXIST : errno);
        }
    }
    if (::rename(temporary_.c_str(), target_.c_str()) == -1) {
        fail("Cannot create", path_, errno);
    }
}

// The complete, flushed content first takes the name the next start looks for, so that from
// here on a crash leaves the new content to finish with, never only a partial file.
void AtomicFileWriter::copyIntoOldFile() {
    const std::string saved = target_ + std::string(kSavedSuffix);
    if (::rename(temporary_.c_str(), saved.c_str()) == -1) {
        fail("Cannot create", path_, errno);
    }
    temporary_ = saved;
    syncDirectory(directoryOf(target_));
    bool touched = false;
    if (int error = rewriteInPlace(fd_.get(), old_.get(), touched)) {
        // Untouched (no room): the old content stands and the copy goes. Touched: the copy
        // stays for the next start to finish.
        keepTemporary_ = touched;
        fail("Cannot write", path_, error);
    }
    ::unlink(saved.c_str());
}

void AtomicFileWriter::write(const std::string& path, std::string_view bytes) {
    AtomicFileWriter writer(path);
    writer.append(bytes);
    writer.commit();
}

void AtomicFileWriter::recover(const std::string& path) {
    const std::optional<std::string> target = finalTarget(path);
    if (!target) {
        return;  // a loop of links: reading the file names it
    }
    if (int error = finishInterruptedCopy(*target + std::string(kSavedSuffix), *target)) {
        throw FileError("Cannot open file \"" + path + "\". " + std::strerror(error));
    }
    syncDirectory(directoryOf(*target));
    removeStaleTemporaries(*target);
}

}  // namespace consulta::catalogue

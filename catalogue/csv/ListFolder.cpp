#include "catalogue/csv/ListFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "catalogue/FilePaths.h"
#include "common/AsciiText.h"
#include "common/UniqueFd.h"

namespace consulta::catalogue::csv {

namespace {

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Nanoseconds count only when the seconds are equal: 10 s + 5 ns is later than 10 s + 3 ns, but
// not later than 11 s + 0 ns.
bool later(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

std::string makeFolder(const std::string& path) {
    // EEXIST also comes back when a plain file has the name, so stat has to confirm a folder. It
    // follows links, so a link to a folder is accepted.
    if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return {};
        }
        errno = ENOTDIR;
    }
    return "Cannot create folder \"" + path + "\". " + std::strerror(errno);
}

// Filesystems where a writer on another machine is never heard closing a file.
bool isShare(const std::string& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) {
        return false;
    }
    constexpr long kShares[] = {
        0x6969,       // NFS
        0x517B,       // SMB
        0xFF534D42L,  // CIFS
        0xFE534D42L,  // SMB2
        0x65735546,   // FUSE (sshfs and the like)
        0x564C,       // NCP
        0x73757245,   // Coda
        0x5346414F,   // AFS
        0x01021997,   // 9P
    };
    for (const long magic : kShares) {
        if (static_cast<long>(fs.f_type) == magic) {
            return true;
        }
    }
    return false;
}

// The longest file name the system takes.
constexpr std::size_t kNameMax = 255;

// `name` cut so that `before` + it + `extension` fit kNameMax bytes, never inside a UTF-8
// character; its own extension (from the last dot) is replaced.
std::string fittedName(const std::string& before, const std::string& name, const std::string& extension) {
    const std::size_t dot = name.rfind('.');
    std::string stem = name.substr(0, dot == 0 ? name.size() : dot);
    const std::size_t room = kNameMax - before.size() - extension.size();
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem.resize(cut);
    }
    return before + stem + extension;
}

// A new file holding `text`, never over another one; empty when written, else why not.
std::string writeNewFile(const std::string& path, const std::string& text) {
    common::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    std::size_t done = 0;
    while (fd.valid() && done < text.size()) {
        const ssize_t wrote = ::write(fd.get(), text.data() + done, text.size() - done);
        if (wrote < 0 && errno != EINTR) {
            break;
        }
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    if (!fd.valid() || done < text.size() || fd.close() != 0) {
        return "Cannot write file \"" + path + "\". " + std::strerror(errno);
    }
    return {};
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// `since` and `setAside` are left out on purpose: they record our own dealings with the file.
// Comparing `since` would make each look differ from the last, and no file would ever settle.
bool ListFolder::Sighting::operator==(const Sighting& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified == other.modified && changed == other.changed;
}

std::string ListFolder::besideProductFile(const std::string& productPath) {
    const std::string target = filepaths::finalTarget(productPath).value_or(productPath);
    return filepaths::directoryOf(target) + "/" + kFolderName;
}

std::string ListFolder::prepare() {
    for (const std::string& folder : {path_, path_ + "/" + kAppliedFolder, path_ + "/" + kRefusedFolder}) {
        std::string error = makeFolder(folder);
        if (!error.empty()) {
            return error;
        }
    }
    // A mark left means the last run ended while reading that list.
    const std::string mark = path_ + "/" + kReadingMark;
    if (common::UniqueFd fd(::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        fd.valid()) {
        char name[kNameMax + 1];
        const ssize_t got = ::read(fd.get(), name, sizeof name);
        interruptedRead_.assign(name, got > 0 ? static_cast<std::size_t>(got) : 0);
        ::unlink(mark.c_str());
    }
    watch_.reset();
    hearsWriters_ = false;
    beingWritten_.clear();
    if (!isShare(path_)) {
        common::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        constexpr std::uint32_t kHeard = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO |
                                         IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_ONLYDIR;
        // Without a watch (the system's limit reached) the time alone decides, as over a share.
        if (watch.valid() && ::inotify_add_watch(watch.get(), path_.c_str(), kHeard) >= 0) {
            watch_ = std::move(watch);
            hearsWriters_ = true;
        }
    }
    return {};
}

void ListFolder::takeEvents() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = watch_.valid() ? ::read(watch_.get(), buffer, sizeof buffer) : -1;
        if (got <= 0) {
            return;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) != 0) {
                // What was missed cannot be known (or the folder went, and its watch with it):
                // from now on every file waits for the time alone. The descriptor stays open
                // for the caller's loop, which still watches it.
                hearsWriters_ = false;
                continue;
            }
            const std::string name = event->len > 0 ? std::string(event->name) : std::string();
            if ((event->mask & (IN_MODIFY | IN_CREATE)) != 0) {
                beingWritten_.insert(name);
            } else if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) != 0) {
                beingWritten_.erase(name);
            }
        }
    }
}

bool ListFolder::isListName(const std::string& name) {
    if (name.empty() || name.front() == '.' || name.size() <= 4) {
        return false;
    }
    return common::asciitext::endsWithIgnoringCase(name, ".csv");
}

std::optional<ListFolder::Next> ListFolder::nextComplete(Clock::time_point now) {
    takeEvents();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path_.c_str()), ::closedir);
    if (!dir) {
        return std::nullopt;
    }
    std::set<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isListName(entry->d_name)) {
            names.insert(entry->d_name);
        }
    }
    std::erase_if(seen_, [&names](const auto& sighting) { return names.count(sighting.first) == 0; });
    std::optional<Next> next;
    bool earlierSettling = false;
    for (const std::string& name : names) {
        // Every file is looked at, so each one's settling time runs from its first sighting;
        // none is taken while one before it in name order is still settling.
        const Look look = lookAt(name, now);
        if (look == Look::Settling) {
            earlierSettling = true;
        } else if (!earlierSettling && !next && (look == Look::Complete || look == Look::Unended)) {
            next = Next{name, look == Look::Unended, name == interruptedRead_};
        }
    }
    return next;
}

// Files set aside do not count, or one that cannot be moved would keep the caller looking forever.
bool ListFolder::isSettling() const {
    return std::any_of(seen_.begin(), seen_.end(),
                       [](const auto& sighting) { return !sighting.second.setAside; });
}

void ListFolder::markReading(const std::string& name) const {
    // A mark that cannot be written only loses this guard: the list is read all the same.
    common::UniqueFd fd(::open((path_ + "/" + kReadingMark).c_str(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.valid() && ::write(fd.get(), name.data(), name.size()) < 0) {
        fd.reset();
    }
}

void ListFolder::clearReading() const {
    ::unlink((path_ + "/" + kReadingMark).c_str());
}

bool ListFolder::endsWithLineEnd(const std::string& name, off_t size) const {
    common::UniqueFd fd(::open((path_ + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    char last = 0;
    // One that cannot be read is for the reader to refuse with its reason.
    return !fd.valid() || ::pread(fd.get(), &last, 1, size - 1) != 1 || last == '\n' || last == '\r';
}

ListFolder::Look ListFolder::lookAt(const std::string& name, Clock::time_point now) {
    struct stat st {};
    if (::lstat((path_ + "/" + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        seen_.erase(name);
        return Look::Skipped;
    }
    Sighting sighting{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, now, false};
    const auto known = seen_.find(name);
    if (known == seen_.end() || !(known->second == sighting)) {
        seen_[name] = sighting;
        // A link, a pipe or a device is never a list: refused at once, with its reason.
        return S_ISREG(st.st_mode) ? Look::Settling : Look::Complete;
    }
    if (known->second.setAside) {
        return Look::Skipped;
    }
    if (!S_ISREG(st.st_mode)) {
        return Look::Complete;
    }
    const Clock::duration unchanged = now - known->second.since;
    // A rename, a move or a link after the last write changes the status time alone.
    const bool renamedIn = later(st.st_ctim, st.st_mtim);
    bool settled = false;
    if (renamedIn) {
        settled = unchanged >= kRenamedSettleTime;
    } else if (hearsWriters_) {
        // Files there before the watch began were closed by writers long gone.
        settled = beingWritten_.count(name) == 0 && unchanged >= kSettleTime;
    } else {
        settled = unchanged >= shareSettleTime_;
    }
    if (!settled) {
        return Look::Settling;
    }
    if (st.st_size > 0 && !endsWithLineEnd(name, st.st_size)) {
        return unchanged >= kUnendedWait ? Look::Unended : Look::Settling;
    }
    return Look::Complete;
}

ListFolder::Moved ListFolder::moveApplied(const std::string& name, std::time_t when,
                                          const std::string& report) {
    return moveInto(kAppliedFolder, name, when, report);
}

ListFolder::Moved ListFolder::moveRefused(const std::string& name, std::time_t when,
                                          const std::string& report) {
    return moveInto(kRefusedFolder, name, when, report);
}

ListFolder::Moved ListFolder::moveInto(const char* folder, const std::string& name, std::time_t when,
                                       const std::string& report) {
    Moved moved;
    const std::string from = path_ + "/" + name;
    const std::string stamp = filepaths::localStamp(when);
    for (int copy = 1; copy < 1000 && moved.relativePath.empty(); ++copy) {
        std::string before = stamp;
        if (copy > 1) {
            before += '-';
            before += std::to_string(copy);
        }
        before += '-';
        const std::size_t dot = name.rfind('.');
        const std::string base = fittedName(before, name, dot == std::string::npos ? "" : name.substr(dot));
        const std::string relative = std::string(folder) + "/" + base;
        moved.reportPath = report.empty() ? "" : std::string(folder) + "/" + fittedName(before, name, ".txt");
        if (!moved.reportPath.empty() && exists(path_ + "/" + moved.reportPath)) {
            continue;
        }
        // Never over a file already there: a name taken is tried with the next number.
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (path_ + "/" + relative).c_str(),
                        RENAME_NOREPLACE) == 0) {
            moved.relativePath = relative;
        } else if (errno != EEXIST) {
            moved.error = "Cannot move file \"" + from + "\" to \"" + folder + "/\". " + std::strerror(errno);
            break;
        }
    }
    if (moved.relativePath.empty()) {
        if (moved.error.empty()) {
            moved.error = "Cannot move file \"" + from + "\": too many of that name in \"" + folder + "/\"";
        }
        moved.reportPath.clear();
        if (const auto known = seen_.find(name); known != seen_.end()) {
            known->second.setAside = true;
        }
        return moved;
    }
    seen_.erase(name);
    if (!moved.reportPath.empty()) {
        moved.error = writeNewFile(path_ + "/" + moved.reportPath, report);
    }
    return moved;
}

}  // namespace consulta::catalogue::csv

/*
 * Watches a folder by polling: nextComplete lists it, compares each file with its last Sighting in
 * seen_, and hands out a name once the file has looked the same for long enough. The caller then
 * passes that name to moveApplied or moveRefused, which rename the file into a subfolder, write
 * the report and drop the sighting. A file that cannot be moved keeps its sighting, marked
 * setAside, so it is not offered again until it changes. prepare makes the folders that the moves
 * rename into.
 */
#include "catalogue/csv/ListFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "catalogue/FilePaths.h"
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

std::string stampOf(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// "produtos.csv" -> "produtos.txt"
std::string reportNameOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return name.substr(0, dot) + ".txt";
}

// A new file holding `text`, never over another one; empty when written, else why not.
std::string writeNewFile(const std::string& path, const std::string& text) {
    // O_EXCL makes the open fail when the name exists, which is what keeps an older report from
    // being overwritten.
    common::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    std::size_t done = 0;
    while (fd.valid() && done < text.size()) {
        const ssize_t wrote = ::write(fd.get(), text.data() + done, text.size() - done);
        if (wrote < 0 && errno != EINTR) {
            break;
        }
        // write may take fewer bytes than asked for; the loop goes on from `done`. An interrupted
        // call adds 0 and is tried again.
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    // close is checked as well, since some file systems report a failed write only there. The
    // tests run in this order so that close is reached only after a full write.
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

std::string ListFolder::prepare() const {
    for (const std::string& folder : {path_, path_ + "/" + kAppliedFolder, path_ + "/" + kRefusedFolder}) {
        std::string error = makeFolder(folder);
        if (!error.empty()) {
            return error;
        }
    }
    return {};
}

bool ListFolder::isListName(const std::string& name) {
    // The length test keeps the substr below in range; "a.csv" is the shortest kind of name
    // accepted.
    if (name.empty() || name.front() == '.' || name.size() <= 4) {
        return false;
    }
    std::string end = name.substr(name.size() - 4);
    // tolower is undefined for negative values, which the bytes of accented letters can be as
    // plain char, hence the unsigned char parameter.
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    return end == ".csv";
}

std::optional<std::string> ListFolder::nextComplete(Clock::time_point now) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path_.c_str()), ::closedir);
    if (!dir) {
        return std::nullopt;
    }
    // readdir gives names in no set order; the set sorts them by bytes, so lists are taken in a
    // predictable order.
    std::set<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (isListName(entry->d_name)) {
            names.insert(entry->d_name);
        }
    }
    // A name that has gone loses its sighting, so a later file of the same name starts its
    // settling time afresh.
    std::erase_if(seen_, [&names](const auto& sighting) { return names.count(sighting.first) == 0; });
    std::optional<std::string> next;
    for (const std::string& name : names) {
        // Every file is looked at, so each one's settling time runs from its first sighting.
        if (isComplete(name, now) && !next) {
            next = name;
        }
    }
    return next;
}

// Files set aside do not count, or one that cannot be moved would keep the caller looking forever.
bool ListFolder::isSettling() const {
    return std::any_of(seen_.begin(), seen_.end(),
                       [](const auto& sighting) { return !sighting.second.setAside; });
}

bool ListFolder::isComplete(const std::string& name, Clock::time_point now) {
    struct stat st {};
    // lstat does not follow links, so a link named "x.csv" is passed over, as is a folder. Neither
    // stays in seen_, where it would count as settling.
    if (::lstat((path_ + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        seen_.erase(name);
        return false;
    }
    Sighting sighting{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, now, false};
    const auto known = seen_.find(name);
    // A first sighting or any change restarts the clock and clears setAside. A file seen at 0 s,
    // grown at 1 s and unchanged since is complete at the first look from 3 s on.
    if (known == seen_.end() || !(known->second == sighting)) {
        seen_[name] = sighting;
        return false;
    }
    if (known->second.setAside) {
        return false;
    }
    // A rename, a move or a link after the last write changes the status time alone.
    const bool renamedIn = later(st.st_ctim, st.st_mtim);
    return now - known->second.since >= (renamedIn ? kRenamedSettleTime : kSettleTime);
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
    const std::string stamp = stampOf(when);
    // The first try has no number; the next is "20261221-224005-2-produtos.csv", and so on up to
    // 999.
    for (int copy = 1; copy < 1000 && moved.relativePath.empty(); ++copy) {
        std::string base = stamp;
        if (copy > 1) {
            base += '-';
            base += std::to_string(copy);
        }
        base += '-';
        base += name;
        const std::string relative = std::string(folder) + "/" + base;
        moved.reportPath = report.empty() ? "" : std::string(folder) + "/" + reportNameOf(base);
        // The report's name must be free before the list moves, so that both get the same number.
        // "a.csv" and "a.CSV" share the report name "a.txt", so a free list name alone does not
        // prove it.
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
        // The mark lives in the sighting, so it lasts exactly as long as the file looks the same.
        if (const auto known = seen_.find(name); known != seen_.end()) {
            known->second.setAside = true;
        }
        return moved;
    }
    seen_.erase(name);
    if (!moved.reportPath.empty()) {
        // The report is written after the move, so a failure here leaves relativePath set: the
        // list has been moved and only its report is missing.
        moved.error = writeNewFile(path_ + "/" + moved.reportPath, report);
    }
    return moved;
}

}  // namespace consulta::catalogue::csv

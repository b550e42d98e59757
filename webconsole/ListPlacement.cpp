#include "webconsole/ListPlacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/AsciiText.h"
#include "common/UniqueFd.h"
#include "common/Utf8.h"

namespace consulta::webconsole {

namespace {

// A file name's limit on Linux's filesystems, in bytes.
constexpr std::size_t kMostNameBytes = 255;
constexpr int kTriesForHiddenName = 16;

std::string failed(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string hiddenName() {
    unsigned char random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Only the name's uniqueness rests on it, and O_EXCL checks that anyway.
        std::fill(std::begin(random), std::end(random), static_cast<unsigned char>(::getpid()));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kPlacingPrefix);
    for (const unsigned char byte : random) {
        name += kHex[byte >> 4U];
        name += kHex[byte & 15U];
    }
    return name;
}

bool writeWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The list's bytes from `at` into `out` (fewer at its end); false when its file cannot be read.
bool readAt(const SentList& list, std::size_t at, char* out, std::size_t count, std::size_t& got) {
    if (!list.file.valid()) {
        got = at < list.inMemory.size() ? list.inMemory.copy(out, count, at) : 0;
        return true;
    }
    ssize_t read = 0;
    do {
        read = ::pread(list.file.get(), out, count, static_cast<off_t>(at));
    } while (read < 0 && errno == EINTR);
    got = read > 0 ? static_cast<std::size_t>(read) : 0;
    return read >= 0;
}

bool lastLineUnended(const SentList& list) {
    char first[2] = {};
    char last = '\n';
    std::size_t got = 0;
    std::size_t gotLast = 0;
    if (list.size == 0 || !readAt(list, 0, first, sizeof first, got) ||
        !readAt(list, list.size - 1, &last, 1, gotLast)) {
        return false;
    }
    const std::string_view start(first, got);
    const bool utf16 = start == "\xFF\xFE" || start == "\xFE\xFF";
    return !utf16 && last != '\n' && last != '\r';
}

bool writeList(int fd, const SentList& list) {
    char chunk[64 * 1024];
    for (std::size_t at = 0; at < list.size;) {
        std::size_t got = 0;
        if (!readAt(list, at, chunk, std::min(sizeof chunk, list.size - at), got)) {
            return false;
        }
        if (got == 0) {
            errno = EIO;  // the file is shorter than it said
            return false;
        }
        if (!writeWhole(fd, std::string_view(chunk, got))) {
            return false;
        }
        at += got;
    }
    return !lastLineUnended(list) || writeWhole(fd, "\r\n");
}

// Renamed in without replacing; where the filesystem has no such rename (some shares), a
// second link, which fails on a name taken, does the same. The hidden name goes either way.
Placement renameIn(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {Placement::Result::Placed, {}};
    }
    const bool linked = (errno == EINVAL || errno == ENOSYS) && ::link(from.c_str(), to.c_str()) == 0;
    Placement placement{Placement::Result::Placed, {}};
    if (!linked) {
        placement.result = errno == EEXIST ? Placement::Result::NameTaken : Placement::Result::Failed;
        placement.error = failed("não foi possível pôr a lista em", to);
    }
    ::unlink(from.c_str());
    return placement;
}

}  // namespace

std::string listNameProblem(std::string_view name) {
    if (name.empty()) {
        return "Diga o nome do arquivo da lista.";
    }
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
        return "O nome da lista não pode ter pastas: só o nome do arquivo.";
    }
    if (name.front() == '.') {
        return "O nome da lista não pode começar com ponto.";
    }
    if (!common::asciitext::endsWithIgnoringCase(name, ".csv")) {
        return "A lista precisa ser um arquivo .csv.";
    }
    if (name.size() > kMostNameBytes) {
        return "O nome da lista é longo demais (mais de 255 bytes).";
    }
    const bool control = std::any_of(
        name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
    if (control || !common::utf8::isValid(name)) {
        return "O nome da lista tem caracteres que um nome de arquivo não pode ter.";
    }
    return {};
}

Placement placeList(const std::string& folder, const std::string& name, const SentList& list) {
    common::UniqueFd fd;
    std::string hidden;
    for (int attempt = 0; attempt < kTriesForHiddenName && !fd.valid(); ++attempt) {
        hidden = folder + "/" + hiddenName();
        // 0666 under the umask, as the folder's other files: the shop's group reads them.
        fd = common::UniqueFd(
            ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd.valid() && errno != EEXIST) {
            break;
        }
    }
    if (!fd.valid()) {
        return {Placement::Result::Failed, failed("não foi possível criar um arquivo em", folder)};
    }
    // On disk before it has its name: after a power cut the folder finds the whole list or none.
    if (!writeList(fd.get(), list) || ::fsync(fd.get()) != 0) {
        Placement placement{Placement::Result::Failed, failed("não foi possível gravar", hidden)};
        ::unlink(hidden.c_str());
        return placement;
    }
    fd.reset();
    return renameIn(hidden, folder + "/" + name);
}

void removeUnfinishedPlacements(const std::string& folder) {
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (std::string_view(entry->d_name).starts_with(kPlacingPrefix)) {
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
        }
    }
    ::closedir(listing);
}

}  // namespace consulta::webconsole

#include "audit/AuditReader.h"

#include <fcntl.h>
#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "audit/AuditLine.h"
#include "audit/AuditTime.h"

namespace consulta::audit::auditreader {

namespace {

bool isHeader(std::string_view line) {
    if (line.starts_with(auditline::kByteOrderMark)) {
        line.remove_prefix(auditline::kByteOrderMark.size());
    }
    return line.starts_with(kColumnNames[0]);
}

struct DayFile {
    std::chrono::sys_days day;
    std::filesystem::path path;
};

std::vector<DayFile> dayFiles(const std::string& folder, const DayRange& days) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        throw std::runtime_error("cannot read the record folder " + folder + ": " + error.message());
    }
    std::vector<DayFile> files;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 14 || !name.ends_with(".csv")) {
            continue;
        }
        const auto day = audittime::parseDay(std::string_view(name).substr(0, 10));
        // The entry itself, not what a link named like a day file points to: the record is ours.
        if (day && days.holds(*day) &&
            entry.symlink_status(error).type() == std::filesystem::file_type::regular) {
            files.push_back({*day, entry.path()});
        }
    }
    std::sort(files.begin(), files.end(), [](const DayFile& a, const DayFile& b) { return a.day < b.day; });
    return files;
}

}  // namespace

std::uint64_t readStream(std::istream& in, const DayRange& days, const EntryHandler& handler) {
    std::uint64_t skipped = 0;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // A line is whole only with its CR LF: without them it was cut short.
        const bool whole = !in.eof() && !line.empty() && line.back() == '\r';
        if (whole) {
            line.pop_back();
        }
        if (std::exchange(first, false) && whole && isHeader(line)) {
            continue;
        }
        const std::optional<AuditEntry> entry = whole ? auditline::parse(line) : std::nullopt;
        if (!entry) {
            skipped += line.empty() && !whole ? 0 : 1;
            continue;
        }
        const auto day = audittime::parseDay(entry->day());
        if (day && days.holds(*day)) {
            handler(*entry);
        }
    }
    return skipped;
}

std::uint64_t readFolder(const std::string& folder, const DayRange& days, const EntryHandler& handler) {
    std::uint64_t skipped = 0;
    for (const DayFile& file : dayFiles(folder, days)) {
        // O_NOFOLLOW: a link put there since the folder was listed is refused, not followed.
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            throw std::runtime_error("cannot open " + file.path.string() + ": " + std::strerror(errno));
        }
        __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::in | std::ios::binary);  // closes fd
        std::istream in(&buffer);
        skipped += readStream(in, days, handler);
    }
    return skipped;
}

}  // namespace consulta::audit::auditreader

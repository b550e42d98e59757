// Reads the day files of a record folder back, line by line, for the reports: the header,
// and lines that are not whole (a power cut mid-line) or not of the record's shape, are
// skipped and counted, never a reason to stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "audit/AuditEntry.h"

namespace consulta::audit::auditreader {

struct DayRange {
    std::optional<std::chrono::sys_days> from;  // inclusive
    std::optional<std::chrono::sys_days> to;    // inclusive
    bool holds(std::chrono::sys_days day) const { return (!from || day >= *from) && (!to || day <= *to); }
};

using EntryHandler = std::function<void(const AuditEntry& entry)>;

// Every entry of the day files ("AAAA-MM-DD.csv") of `folder` within `days`, in day order
// and, within a day, in file order. Answers the count of skipped lines; throws
// std::runtime_error naming the folder or file that cannot be read.
std::uint64_t readFolder(const std::string& folder, const DayRange& days, const EntryHandler& handler);
// One file's lines from `in`: the skipped count.
std::uint64_t readStream(std::istream& in, const DayRange& days, const EntryHandler& handler);

}  // namespace consulta::audit::auditreader

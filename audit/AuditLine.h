// A day file's lines: the byte-order mark and header that open it, and one event a line,
// fields separated by ';' and guarded by auditfield, ended by CR LF (a spreadsheet's CSV).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "audit/AuditEntry.h"
#include "common/LocalClock.h"

namespace consulta::audit::auditline {

inline constexpr std::string_view kLineBreak = "\r\n";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The byte-order mark and the header line, with its line break.
std::string fileOpening();

// Appends `entry` as one line with its line break; the time column is `at`, whatever the
// entry holds there.
void append(std::string& out, const common::LocalTime& at, const AuditEntry& entry);
// Appends `entry` as one line, all its columns as they are.
void append(std::string& out, const AuditEntry& entry);

// One line of a day file without its line break: nullopt for the header, a line cut short,
// or one of another shape (wrong column count, a time that is not one).
std::optional<AuditEntry> parse(std::string_view line);

}  // namespace consulta::audit::auditline

// The record's texts of time: a day's name (the file's) and an event's moment, local time to
// the millisecond with its offset from UTC, written without the C library's locale.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/LocalClock.h"

namespace consulta::audit::audittime {

// The local calendar day of `time`.
std::chrono::sys_days localDay(const common::LocalTime& time);
// "2026-12-21".
std::string dayText(std::chrono::sys_days day);
// The day of a "AAAA-MM-DD" text, exactly ten characters of a real date; nullopt otherwise.
std::optional<std::chrono::sys_days> parseDay(std::string_view text);
// "2026-12-21 22:01:02.345 -03:00", appended to `out`.
void appendMoment(std::string& out, const common::LocalTime& time);
// The instant of a moment's text as appendMoment writes it; nullopt for another text.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> parseMoment(std::string_view text);
// "22:01", local.
std::string hourAndMinute(const common::LocalTime& time);

}  // namespace consulta::audit::audittime

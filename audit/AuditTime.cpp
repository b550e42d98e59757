#include "audit/AuditTime.h"

#include <cstdlib>

namespace consulta::audit::audittime {

namespace {

void appendDigits(std::string& out, long long value, int width) {
    char digits[24];
    int at = static_cast<int>(sizeof digits);
    for (int i = 0; i < width || value > 0; ++i) {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits + at, digits + sizeof digits);
}

void appendDay(std::string& out, std::chrono::sys_days day) {
    const std::chrono::year_month_day date{day};
    appendDigits(out, static_cast<int>(date.year()), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(date.month()), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(date.day()), 2);
}

std::optional<int> digitsAt(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::chrono::sys_days localDay(const common::LocalTime& time) {
    return std::chrono::floor<std::chrono::days>(time.utc + time.offset);
}

std::string dayText(std::chrono::sys_days day) {
    std::string text;
    appendDay(text, day);
    return text;
}

std::optional<std::chrono::sys_days> parseDay(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days(date);
}

void appendMoment(std::string& out, const common::LocalTime& time) {
    using namespace std::chrono;
    const auto local = floor<milliseconds>(time.utc + time.offset);
    const sys_days day = floor<days>(local);
    const hh_mm_ss<milliseconds> clock{local - day};
    appendDay(out, day);
    out += ' ';
    appendDigits(out, clock.hours().count(), 2);
    out += ':';
    appendDigits(out, clock.minutes().count(), 2);
    out += ':';
    appendDigits(out, clock.seconds().count(), 2);
    out += '.';
    appendDigits(out, clock.subseconds().count(), 3);
    const long long offsetMinutes = duration_cast<minutes>(time.offset).count();
    out += offsetMinutes < 0 ? " -" : " +";
    appendDigits(out, std::llabs(offsetMinutes) / 60, 2);
    out += ':';
    appendDigits(out, std::llabs(offsetMinutes) % 60, 2);
}

std::optional<std::chrono::sys_time<std::chrono::milliseconds>> parseMoment(std::string_view text) {
    using namespace std::chrono;
    // "2026-12-21 22:01:02.345 -03:00"
    if (text.size() != 30 || text[10] != ' ' || text[13] != ':' || text[16] != ':' || text[19] != '.' ||
        text[23] != ' ' || (text[24] != '-' && text[24] != '+') || text[27] != ':') {
        return std::nullopt;
    }
    const auto day = parseDay(text.substr(0, 10));
    const auto hours = digitsAt(text, 11, 2);
    const auto minutesPart = digitsAt(text, 14, 2);
    const auto secondsPart = digitsAt(text, 17, 2);
    const auto millis = digitsAt(text, 20, 3);
    const auto offsetHours = digitsAt(text, 25, 2);
    const auto offsetMinutes = digitsAt(text, 28, 2);
    if (!day || !hours || !minutesPart || !secondsPart || !millis || !offsetHours || !offsetMinutes ||
        *hours > 23 || *minutesPart > 59 || *secondsPart > 60) {
        return std::nullopt;
    }
    const minutes offset = (text[24] == '-' ? -1 : 1) * (*offsetHours * 60min + *offsetMinutes * 1min);
    const sys_time<milliseconds> local =
        *day + *hours * 1h + *minutesPart * 1min + *secondsPart * 1s + *millis * 1ms;
    return local - offset;
}

std::string hourAndMinute(const common::LocalTime& time) {
    std::string moment;
    appendMoment(moment, time);
    return moment.substr(11, 5);
}

}  // namespace consulta::audit::audittime

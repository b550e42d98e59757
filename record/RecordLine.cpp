/*
 * Builds and parses the lines of a day file, leaving the guarding of each field to recordfield.
 * Both append() forms write the time column themselves and share the remaining columns, so they
 * differ only in where the time comes from.
 */
#include "record/RecordLine.h"

#include "record/RecordField.h"
#include "record/RecordTime.h"

namespace consulta::record::recordline {

namespace {

// Puts a separator before each column, so the caller must already have written the one before
// `from`.
void appendColumns(std::string& out, const RecordEntry& entry, std::size_t from) {
    for (std::size_t column = from; column < kColumnCount; ++column) {
        out += recordfield::kSeparator;
        recordfield::append(out, entry.fields[column]);
    }
    out += kLineBreak;
}

// "2026-12-21 22:01:02.345 -03:00": the day must be a date; the rest is taken as written.
bool looksLikeMoment(std::string_view text) {
    // The length is 10 for the day, 1 for the space, 12 for the clock, 1 for the space and 6 for
    // the offset. It is tested first, which keeps text[10] within bounds.
    return text.size() == 30 && recordtime::parseDay(text.substr(0, 10)).has_value() && text[10] == ' ';
}

}  // namespace

std::string fileOpening() {
    std::string text(kByteOrderMark);
    for (std::size_t column = 0; column < kColumnCount; ++column) {
        if (column > 0) {
            text += recordfield::kSeparator;
        }
        text += kColumnNames[column];
    }
    text += kLineBreak;
    return text;
}

void append(std::string& out, const LocalTime& at, const RecordEntry& entry) {
    recordtime::appendMoment(out, at);
    appendColumns(out, entry, 1);
}

void append(std::string& out, const RecordEntry& entry) {
    recordfield::append(out, entry[Column::Time]);
    appendColumns(out, entry, 1);
}

std::optional<RecordEntry> parse(std::string_view line) {
    std::optional<std::vector<std::string>> fields = recordfield::split(line);
    // The column count is settled before the fields are moved by index below.
    if (!fields || fields->size() != kColumnCount || !looksLikeMoment(fields->front())) {
        return std::nullopt;
    }
    RecordEntry entry;
    for (std::size_t column = 0; column < kColumnCount; ++column) {
        entry.fields[column] = std::move((*fields)[column]);
    }
    return entry;
}

}  // namespace consulta::record::recordline

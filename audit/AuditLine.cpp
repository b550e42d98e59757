#include "audit/AuditLine.h"

#include "audit/AuditField.h"
#include "audit/AuditTime.h"

namespace consulta::audit::auditline {

namespace {

void appendColumns(std::string& out, const AuditEntry& entry, std::size_t from) {
    for (std::size_t column = from; column < kColumnCount; ++column) {
        out += auditfield::kSeparator;
        auditfield::append(out, entry.fields[column]);
    }
    out += kLineBreak;
}

// "2026-12-21 22:01:02.345 -03:00": the day must be a date; the rest is taken as written.
bool looksLikeMoment(std::string_view text) {
    return text.size() == 30 && audittime::parseDay(text.substr(0, 10)).has_value() && text[10] == ' ';
}

}  // namespace

std::string fileOpening() {
    std::string text(kByteOrderMark);
    for (std::size_t column = 0; column < kColumnCount; ++column) {
        if (column > 0) {
            text += auditfield::kSeparator;
        }
        text += kColumnNames[column];
    }
    text += kLineBreak;
    return text;
}

void append(std::string& out, const common::LocalTime& at, const AuditEntry& entry) {
    audittime::appendMoment(out, at);
    appendColumns(out, entry, 1);
}

void append(std::string& out, const AuditEntry& entry) {
    auditfield::append(out, entry[Column::Time]);
    appendColumns(out, entry, 1);
}

std::optional<AuditEntry> parse(std::string_view line) {
    std::optional<std::vector<std::string>> fields = auditfield::split(line);
    if (!fields || fields->size() != kColumnCount || !looksLikeMoment(fields->front())) {
        return std::nullopt;
    }
    AuditEntry entry;
    for (std::size_t column = 0; column < kColumnCount; ++column) {
        entry.fields[column] = std::move((*fields)[column]);
    }
    return entry;
}

}  // namespace consulta::audit::auditline

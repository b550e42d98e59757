// Lines of the record as tests write and read them: an answer for a barcode at a moment, and
// what a day file's text reads back as.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "audit/AuditEntry.h"
#include "audit/AuditLine.h"
#include "audit/AuditReader.h"

namespace consulta::testing {

inline std::string answerLineAt(const common::LocalTime& at, const std::string& barcode) {
    audit::AuditEntry entry;
    entry[audit::Column::Event] = audit::eventname::kAnswer;
    entry[audit::Column::Barcode] = barcode;
    std::string line;
    audit::auditline::append(line, at, entry);
    return line;
}

struct ReadBack {
    // Each entry as its barcode, or as "event: description" when it has no barcode (the gap's
    // mark, say).
    std::vector<std::string> entries;
    std::uint64_t skipped = 0;
    bool operator==(const ReadBack&) const = default;
};

inline ReadBack readBack(const std::string& text) {
    std::istringstream in(text);
    ReadBack read;
    read.skipped = audit::auditreader::readStream(in, {}, [&](const audit::AuditEntry& entry) {
        const std::string& barcode = entry[audit::Column::Barcode];
        read.entries.push_back(!barcode.empty()
                                   ? barcode
                                   : entry[audit::Column::Event] + ": " + entry[audit::Column::Description]);
    });
    return read;
}

inline std::ostream& operator<<(std::ostream& out, const ReadBack& read) {
    out << "{";
    for (const std::string& entry : read.entries) {
        out << "\"" << entry << "\" ";
    }
    return out << "} skipped " << read.skipped;
}

}  // namespace consulta::testing

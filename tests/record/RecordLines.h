// Lines of the record as tests write and read them: an answer for a barcode at a moment, and
// what a day file's text reads back as.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "record/RecordEntry.h"
#include "record/RecordLine.h"
#include "record/RecordReader.h"

namespace consulta::testing {

inline std::string answerLineAt(const record::LocalTime& at, const std::string& barcode) {
    record::RecordEntry entry;
    entry[record::Column::Event] = record::eventname::kAnswer;
    entry[record::Column::Barcode] = barcode;
    std::string line;
    record::recordline::append(line, at, entry);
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
    read.skipped = record::recordreader::readStream(in, {}, [&](const record::RecordEntry& entry) {
        const std::string& barcode = entry[record::Column::Barcode];
        read.entries.push_back(!barcode.empty() ? barcode
                                                : entry[record::Column::Event] + ": " +
                                                      entry[record::Column::Description]);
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

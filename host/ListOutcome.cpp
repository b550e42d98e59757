#include "host/ListOutcome.h"

#include <algorithm>

namespace consulta::host {

std::string ListOutcome::bounded(const std::string& text) {
    if (text.size() <= kMostTextBytes) {
        return text;
    }
    std::size_t cut = kMostTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut) + "\u2026";
}

std::vector<catalogue::csv::productcsv::LineNote> ListOutcome::kept(
    const std::vector<catalogue::csv::productcsv::LineNote>& notes) {
    std::vector<catalogue::csv::productcsv::LineNote> first(
        notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(std::min(notes.size(), kNotesKept)));
    for (catalogue::csv::productcsv::LineNote& note : first) {
        note.text = bounded(note.text);
    }
    return first;
}

}  // namespace consulta::host

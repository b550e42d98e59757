/*
 * Builds three tables from the record's entries over a range of days. Each report hands
 * recordreader::readFolder a callback that filters the entries, and keeps the count of skipped
 * lines it returns. notFound and terminals gather into a map by barcode or address and make their
 * rows once the read is over; prices adds its rows during the read. First and last moments are
 * taken in the order of arrival, so they hold only if entries come in time order. Moments stay
 * text throughout and are compared as text.
 */
#include "record/Reports.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace consulta::record::reports {

namespace {

// "2026-12-21 22:01:02.345 -03:00" shown to the second, without the offset.
std::string shownMoment(const std::string& moment) {
    // The first 19 characters are the date, a blank and the time to the second. A shorter or empty
    // moment comes back whole, since substr from 0 cannot throw.
    return moment.substr(0, 19);
}

// The set has already dropped repeats and put the names in order, so the same terminals always
// read the same way.
std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// What notFound gathers for one barcode. An empty first means that no entry has been counted yet.
struct NotFoundCount {
    std::uint64_t times = 0;
    std::string first, last;
    std::set<std::string> terminals;
};

struct Interval {
    std::string from, to;  // to: empty while still connected at the end of the record
};

// What terminals gathers for one address. A connection waits in openSince until its socket is
// gone, then moves to connected as a closed interval; those left at the end of the read become
// open intervals.
struct TerminalCount {
    std::uint64_t answered = 0, notFound = 0;
    std::string first, last;
    std::map<std::string, std::string> openSince;  // socket -> connected at
    std::vector<Interval> connected;
};

std::string intervalText(const Interval& interval) {
    const std::string from = shownMoment(interval.from);
    // An open interval has no end to shorten, so it must leave before the substr(11) below, which
    // throws on an empty text.
    if (interval.to.empty()) {
        return from + " a (sem desconexão registrada)";
    }
    // Characters 0 to 9 are the date and the time starts at 11: from 2026-12-21 08:00:00 to
    // 10:30:00 of that day gives "2026-12-21 08:00:00 a 10:30:00", while an end on the next day
    // keeps its date.
    const std::string to = shownMoment(interval.to);
    // The same day is said once.
    return from + " a " + (to.compare(0, 10, from, 0, 10) == 0 ? to.substr(11) : to);
}

// The union of a terminal's connections: several sockets of one address overlap.
std::string connectedText(std::vector<Interval> intervals) {
    // The merge below looks only at the last merged interval, which is enough because the starts
    // are in ascending order.
    std::sort(intervals.begin(), intervals.end(),
              [](const Interval& a, const Interval& b) { return a.from < b.from; });
    std::vector<Interval> merged;
    for (Interval& interval : intervals) {
        // Touching intervals join too, and an open one takes in all that follow, as they start
        // later. So 08:00 to 10:00, 09:00 to 11:00 and 12:00 to 13:00 become 08:00 to 11:00 and
        // 12:00 to 13:00.
        if (!merged.empty() && (merged.back().to.empty() || interval.from <= merged.back().to)) {
            Interval& last = merged.back();
            // The end only ever moves later: an interval lying inside the last one changes
            // nothing, and an open one makes the whole open.
            if (!last.to.empty() && (interval.to.empty() || interval.to > last.to)) {
                last.to = interval.to;
            }
            continue;
        }
        merged.push_back(std::move(interval));
    }
    std::string text;
    for (const Interval& interval : merged) {
        text += (text.empty() ? "" : ", ") + intervalText(interval);
    }
    return text;
}

void countTerminalEvent(TerminalCount& count, const RecordEntry& entry) {
    const std::string& at = entry[Column::Time];
    // Set before the events are told apart, so any event of the terminal counts as seeing it, and
    // count.first is never empty when the gone branch below falls back on it.
    if (count.first.empty()) {
        count.first = at;
    }
    count.last = at;
    const std::string& event = entry[Column::Event];
    if (event == eventname::kAnswer) {
        ++count.answered;
        count.notFound += entry[Column::Result] == kNotFound ? 1 : 0;
    } else if (event == eventname::kTerminalConnected) {
        count.openSince[entry[Column::Socket]] = at;
    } else if (event == eventname::kTerminalGone) {
        const auto open = count.openSince.find(entry[Column::Socket]);
        // Gone without a connection seen (before the range began): from the range's start.
        count.connected.push_back({open == count.openSince.end() ? count.first : open->second, at});
        if (open != count.openSince.end()) {
            // Erased so that the end of the read does not take it for still open, and a later
            // connection on the same socket number starts an interval of its own.
            count.openSince.erase(open);
        }
    }
}

}  // namespace

Report notFound(const std::string& folder, const recordreader::DayRange& days) {
    std::map<std::string, NotFoundCount> counts;
    Report report;
    report.skippedLines = recordreader::readFolder(folder, days, [&](const RecordEntry& entry) {
        if (entry[Column::Event] != eventname::kAnswer || entry[Column::Result] != kNotFound) {
            return;
        }
        // The first entry of a barcode creates its count with zero times and empty moments.
        NotFoundCount& count = counts[entry[Column::Barcode]];
        ++count.times;
        if (count.first.empty()) {
            count.first = entry[Column::Time];
        }
        count.last = entry[Column::Time];
        count.terminals.insert(entry[Column::Terminal]);
    });
    // A map cannot be ordered by its values, so the pairs are copied out. They come in barcode
    // order and the stable sort keeps that order among equal counts.
    std::vector<std::pair<std::string, NotFoundCount>> sorted(counts.begin(), counts.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.times > b.second.times; });
    report.table.columns = {"Código", "Vezes", "Primeira", "Última", "Terminais"};
    for (const auto& [barcode, count] : sorted) {
        report.table.rows.push_back({barcode, std::to_string(count.times), shownMoment(count.first),
                                     shownMoment(count.last), joined(count.terminals)});
    }
    return report;
}

Report terminals(const std::string& folder, const recordreader::DayRange& days) {
    std::map<std::string, TerminalCount> counts;
    Report report;
    report.skippedLines = recordreader::readFolder(folder, days, [&](const RecordEntry& entry) {
        // Entries without a terminal, such as the service's start, would otherwise gather under an
        // empty address.
        if (!entry[Column::Terminal].empty()) {
            countTerminalEvent(counts[entry[Column::Terminal]], entry);
        }
    });
    report.table.columns = {"Terminal",     "Consultas",  "Não encontrados",
                            "Primeira vez", "Última vez", "Conectado"};
    for (auto& [address, count] : counts) {
        // Only after the whole range has been read is it known which connections never ended; the
        // empty end marks them as such.
        for (const auto& [socket, since] : count.openSince) {
            count.connected.push_back({since, {}});
        }
        report.table.rows.push_back({address, std::to_string(count.answered), std::to_string(count.notFound),
                                     shownMoment(count.first), shownMoment(count.last),
                                     connectedText(std::move(count.connected))});
    }
    return report;
}

Report prices(const std::string& folder, const recordreader::DayRange& days, const std::string& barcode) {
    Report report;
    report.table.columns = {"Data e hora",        "Evento",         "Terminal",
                            "Resultado",          "Descrição",      "Preço",
                            "Descrição anterior", "Preço anterior", "Autor"};
    report.skippedLines = recordreader::readFolder(folder, days, [&](const RecordEntry& entry) {
        // The old barcode counts as well, so a change from 111 to 222 shows in the report of
        // either.
        const bool concerns = entry[Column::Barcode] == barcode || entry[Column::OldBarcode] == barcode;
        const std::string& event = entry[Column::Event];
        if (!concerns || (event != eventname::kAnswer && !event.starts_with("produto "))) {
            return;
        }
        const std::string terminal =
            entry[Column::Terminal].empty() ? "" : entry[Column::Terminal] + ":" + entry[Column::Socket];
        // The moment goes in whole here, with its milliseconds and offset, unlike in the other two
        // reports.
        report.table.rows.push_back({entry[Column::Time], event, terminal, entry[Column::Result],
                                     entry[Column::Description], entry[Column::Price],
                                     entry[Column::OldDescription], entry[Column::OldPrice],
                                     entry[Column::Author]});
    });
    return report;
}

}  // namespace consulta::record::reports

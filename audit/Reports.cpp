#include "audit/Reports.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "audit/AuditTime.h"

namespace consulta::audit::reports {

namespace {

// "2026-12-21 22:01:02.345 -03:00" shown to the second, without the offset.
std::string shownMoment(const std::string& moment) {
    return moment.substr(0, 19);
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

struct NotFoundCount {
    std::uint64_t times = 0;
    std::string first, last;
    std::set<std::string> terminals;
};

// A time column's text and its instant, which orders across a change of offset (the end of
// daylight saving) where the text alone would not.
struct Moment {
    std::string text;
    std::chrono::sys_time<std::chrono::milliseconds> instant;
};

Moment momentOf(const std::string& text) {
    return {text, audittime::parseMoment(text).value_or(std::chrono::sys_time<std::chrono::milliseconds>{})};
}

struct Interval {
    Moment from;
    std::optional<Moment> to;  // none while still connected at the end of the record
    // Ends before it starts: the computer's clock was set back while it lasted.
    bool backwards() const { return to && to->instant < from.instant; }
};

struct TerminalCount {
    std::uint64_t answered = 0, notFound = 0;
    std::optional<Moment> first, last;        // by instant, whatever the order of the lines
    std::map<std::string, Moment> openSince;  // socket -> connected at
    std::vector<Interval> connected;
};

// The offset part of a time column's text, "-03:00".
std::string_view offsetOf(const std::string& moment) {
    return moment.size() > 24 ? std::string_view(moment).substr(24) : std::string_view();
}

std::string intervalText(const Interval& interval) {
    std::string from = shownMoment(interval.from.text);
    if (!interval.to) {
        return from + " a (sem desconexão registrada)";
    }
    std::string to = shownMoment(interval.to->text);
    // The same day is said once.
    if (to.compare(0, 10, from, 0, 10) == 0) {
        to = to.substr(11);
    }
    // Across a change of offset (daylight saving's end repeats an hour) both are said.
    if (offsetOf(interval.from.text) != offsetOf(interval.to->text)) {
        from += " " + std::string(offsetOf(interval.from.text));
        to += " " + std::string(offsetOf(interval.to->text));
    }
    const std::string text = from + " a " + to;
    return interval.backwards() ? text + " (o relógio do computador voltou durante a conexão)" : text;
}

// The union of a terminal's connections: several sockets of one address overlap. One that
// ends before it starts is shown as it is, with the reason, and merged with nothing.
std::string connectedText(std::vector<Interval> intervals) {
    std::sort(intervals.begin(), intervals.end(),
              [](const Interval& a, const Interval& b) { return a.from.instant < b.from.instant; });
    std::vector<Interval> merged;
    for (Interval& interval : intervals) {
        const bool overlaps = !merged.empty() && !merged.back().backwards() && !interval.backwards() &&
                              (!merged.back().to || interval.from.instant <= merged.back().to->instant);
        if (overlaps) {
            Interval& last = merged.back();
            if (last.to && (!interval.to || interval.to->instant > last.to->instant)) {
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

void countTerminalEvent(TerminalCount& count, const AuditEntry& entry) {
    const Moment at = momentOf(entry[Column::Time]);
    if (!count.first || at.instant < count.first->instant) {
        count.first = at;
    }
    if (!count.last || at.instant >= count.last->instant) {
        count.last = at;
    }
    const std::string& event = entry[Column::Event];
    if (event == eventname::kAnswer) {
        ++count.answered;
        count.notFound += entry[Column::Result] == kNotFound ? 1 : 0;
    } else if (event == eventname::kTerminalConnected) {
        count.openSince[entry[Column::Socket]] = at;
    } else if (event == eventname::kTerminalGone) {
        const auto open = count.openSince.find(entry[Column::Socket]);
        // Gone without a connection seen (before the range began): from the range's start.
        count.connected.push_back({open == count.openSince.end() ? *count.first : open->second, at});
        if (open != count.openSince.end()) {
            count.openSince.erase(open);
        }
    }
}

// Every entry of the range to `handler`, the gaps' marks noted in `report` on the way.
void readInto(Report& report, const std::string& folder, const auditreader::DayRange& days,
              const auditreader::EntryHandler& handler) {
    report.skippedLines = auditreader::readFolder(folder, days, [&](const AuditEntry& entry) {
        if (entry[Column::Event] == eventname::kLinesLost) {
            report.gaps.push_back(shownMoment(entry[Column::Time]) + ": " + entry[Column::Description]);
        }
        handler(entry);
    });
}

}  // namespace

Report notFound(const std::string& folder, const auditreader::DayRange& days) {
    std::map<std::string, NotFoundCount> counts;
    Report report;
    readInto(report, folder, days, [&](const AuditEntry& entry) {
        if (entry[Column::Event] != eventname::kAnswer || entry[Column::Result] != kNotFound) {
            return;
        }
        NotFoundCount& count = counts[entry[Column::Barcode]];
        ++count.times;
        if (count.first.empty()) {
            count.first = entry[Column::Time];
        }
        count.last = entry[Column::Time];
        count.terminals.insert(entry[Column::Terminal]);
    });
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

Report terminals(const std::string& folder, const auditreader::DayRange& days) {
    std::map<std::string, TerminalCount> counts;
    Report report;
    readInto(report, folder, days, [&](const AuditEntry& entry) {
        if (!entry[Column::Terminal].empty()) {
            countTerminalEvent(counts[entry[Column::Terminal]], entry);
        }
    });
    report.table.columns = {"Terminal",     "Consultas",  "Não encontrados",
                            "Primeira vez", "Última vez", "Conectado"};
    for (auto& [address, count] : counts) {
        for (const auto& [socket, since] : count.openSince) {
            count.connected.push_back({since, std::nullopt});
        }
        report.table.rows.push_back({address, std::to_string(count.answered), std::to_string(count.notFound),
                                     shownMoment(count.first->text), shownMoment(count.last->text),
                                     connectedText(std::move(count.connected))});
    }
    return report;
}

Report prices(const std::string& folder, const auditreader::DayRange& days, const std::string& barcode) {
    Report report;
    report.table.columns = {"Data e hora",        "Evento",         "Terminal",
                            "Resultado",          "Descrição",      "Preço",
                            "Descrição anterior", "Preço anterior", "Autor"};
    readInto(report, folder, days, [&](const AuditEntry& entry) {
        const bool concerns = entry[Column::Barcode] == barcode || entry[Column::OldBarcode] == barcode;
        const std::string& event = entry[Column::Event];
        if (!concerns || (event != eventname::kAnswer && !event.starts_with("produto "))) {
            return;
        }
        const std::string terminal =
            entry[Column::Terminal].empty() ? "" : entry[Column::Terminal] + ":" + entry[Column::Socket];
        report.table.rows.push_back({entry[Column::Time], event, terminal, entry[Column::Result],
                                     entry[Column::Description], entry[Column::Price],
                                     entry[Column::OldDescription], entry[Column::OldPrice],
                                     entry[Column::Author]});
    });
    return report;
}

}  // namespace consulta::audit::reports

#include "webconsole/TerminalTally.h"

#include <algorithm>
#include <utility>

#include "audit/AuditTime.h"

namespace consulta::webconsole {

std::int64_t TerminalTally::today() const {
    return audit::audittime::localDay(clock_.now()).time_since_epoch().count();
}

void TerminalTally::queryAnswered(const service::AnsweredQuery& query) {
    Entry& entry = bySocket_[query.socket];
    const common::LocalTime now = clock_.now();
    const std::int64_t day = audit::audittime::localDay(now).time_since_epoch().count();
    if (entry.address != query.address) {
        entry = Entry{std::u16string(query.address), {}, day};
    }
    if (entry.day != day) {
        entry.day = day;
        entry.tally.answersToday = 0;
    }
    ++entry.tally.answersToday;
    entry.tally.lastQuery = now;
    entry.tally.lastBarcode.assign(query.barcode);
}

void TerminalTally::terminalsListed(std::span<const service::ListedTerminal> terminals) {
    // Those still listed move to the new table: one look-up per terminal.
    std::unordered_map<std::int32_t, Entry> kept;
    kept.reserve(std::min(terminals.size(), bySocket_.size()));
    for (const service::ListedTerminal& listed : terminals) {
        const auto found = bySocket_.find(listed.socket);
        if (found != bySocket_.end() && found->second.address == listed.address) {
            kept.insert(bySocket_.extract(found));
        }
    }
    bySocket_ = std::move(kept);
}

TerminalTally::Tally TerminalTally::of(std::u16string_view address, std::int32_t socket) const {
    const auto found = bySocket_.find(socket);
    if (found == bySocket_.end() || found->second.address != address) {
        return {};
    }
    Tally tally = found->second.tally;
    if (found->second.day != today()) {
        tally.answersToday = 0;
    }
    return tally;
}

}  // namespace consulta::webconsole

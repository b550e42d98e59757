// What the console shows of each connected terminal beyond the link's table: its answers today
// and its last query, kept from the service's reports as they come, at a constant cost per query
// (one look-up by socket). A terminal that leaves the table is forgotten, and a socket the link
// gives to another address starts afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "common/LocalClock.h"
#include "service/ShopEvents.h"

namespace consulta::webconsole {

class TerminalTally final : public service::ShopEvents {
public:
    struct Tally {
        std::int64_t answersToday = 0;
        std::optional<common::LocalTime> lastQuery;
        std::u16string lastBarcode;
    };

    // `clock` must outlive the tally.
    explicit TerminalTally(const common::LocalClock& clock) : clock_(clock) {}

    void queryAnswered(const service::AnsweredQuery& query) override;
    void terminalsListed(std::span<const service::ListedTerminal> terminals) override;
    void serviceStopped() override { bySocket_.clear(); }

    // What is known of the terminal at that address and socket; a terminal not heard of yet
    // has nothing to show.
    Tally of(std::u16string_view address, std::int32_t socket) const;

private:
    struct Entry {
        std::u16string address;
        Tally tally;
        std::int64_t day = 0;  // the local day its answers were counted on
    };
    std::int64_t today() const;

    const common::LocalClock& clock_;
    std::unordered_map<std::int32_t, Entry> bySocket_;
};

}  // namespace consulta::webconsole

// Which terminals came and went, told apart from one list of the connected terminals to the
// next: the link has no connect or disconnect event, only its table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "service/ShopEvents.h"

namespace consulta::audit {

class TerminalPresence {
public:
    struct Change {
        std::u16string address;
        std::int32_t socket = 0;
        bool connected = false;  // false: gone
    };

    // The changes since the last list: the ones gone first, then the ones come.
    std::vector<Change> update(std::span<const service::ListedTerminal> listed);
    // Every terminal still present, as gone (the service stopped).
    std::vector<Change> clear();

private:
    using Key = std::pair<std::u16string, std::int32_t>;
    bool sameAsLast(std::span<const service::ListedTerminal> listed) const;

    std::vector<Key> present_;     // sorted
    std::vector<Key> lastListed_;  // in the link's order, which rarely changes between lists
};

}  // namespace consulta::audit

#include "audit/TerminalPresence.h"

#include <algorithm>
#include <iterator>

namespace consulta::audit {

// The usual refresh lists the same terminals in the same order: told without sorting or
// allocating anything.
bool TerminalPresence::sameAsLast(std::span<const service::ListedTerminal> listed) const {
    return std::equal(listed.begin(), listed.end(), lastListed_.begin(), lastListed_.end(),
                      [](const service::ListedTerminal& terminal, const Key& key) {
                          return terminal.socket == key.second && terminal.address == key.first;
                      });
}

std::vector<TerminalPresence::Change> TerminalPresence::update(
    std::span<const service::ListedTerminal> listed) {
    if (sameAsLast(listed)) {
        return {};
    }
    lastListed_.clear();
    for (const service::ListedTerminal& terminal : listed) {
        lastListed_.emplace_back(terminal.address, terminal.socket);
    }
    std::vector<Key> now = lastListed_;
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());

    std::vector<Key> gone;
    std::vector<Key> come;
    std::set_difference(present_.begin(), present_.end(), now.begin(), now.end(), std::back_inserter(gone));
    std::set_difference(now.begin(), now.end(), present_.begin(), present_.end(), std::back_inserter(come));
    present_ = std::move(now);

    std::vector<Change> changes;
    changes.reserve(gone.size() + come.size());
    for (Key& key : gone) {
        changes.push_back({std::move(key.first), key.second, false});
    }
    for (Key& key : come) {
        changes.push_back({std::move(key.first), key.second, true});
    }
    return changes;
}

std::vector<TerminalPresence::Change> TerminalPresence::clear() {
    return update({});
}

}  // namespace consulta::audit

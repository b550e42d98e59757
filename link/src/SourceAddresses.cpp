/*
 * Shares the waiting queries out fairly among source addresses. Each address has its own queue,
 * and an ordered set holds one key for each address with something waiting, so the next turn is
 * the set's first element. Keys are computed from the address's record, so a key has to be erased
 * before the record changes and inserted again afterwards.
 */
#include "link/src/SourceAddresses.h"

#include <algorithm>

namespace termlink {

// Needs a waiting query, since it reads the front one. Key (0, 9, a) sorts before (3, 2, b): an
// address not served yet precedes one already served, even with a later arrival.
SourceAddresses::Turn SourceAddresses::turnOf(std::uint32_t address, const Source& source) {
    return {source.lastTurn, source.queries.front().arrival, address};
}

void SourceAddresses::connected(std::uint32_t address) {
    ++sources_[address].connections;
}

void SourceAddresses::disconnected(std::uint32_t address, std::uint16_t socket) {
    const auto found = sources_.find(address);
    if (found == sources_.end()) {
        return;
    }
    Source& source = found->second;
    if (!source.queries.empty()) {
        // Its oldest query may be among those that go, which moves its place in the turns.
        turns_.erase(turnOf(address, source));
        waiting_ -=
            std::erase_if(source.queries, [socket](const Waiting& w) { return w.query.socket == socket; });
        if (!source.queries.empty()) {
            turns_.insert(turnOf(address, source));
        }
    }
    if (--source.connections == 0) {
        sources_.erase(found);
    }
}

std::size_t SourceAddresses::connections(std::uint32_t address) const {
    const auto found = sources_.find(address);
    return found == sources_.end() ? 0 : found->second.connections;
}

void SourceAddresses::queue(std::uint32_t address, Query query) {
    Source& source = sources_[address];
    source.queries.push_back(Waiting{++arrivals_, std::move(query)});
    ++waiting_;
    // Later queries leave the oldest one, and so the key, unchanged.
    if (source.queries.size() == 1) {
        turns_.insert(turnOf(address, source));
    }
}

std::optional<SourceAddresses::Query> SourceAddresses::next() {
    if (turns_.empty()) {
        return std::nullopt;
    }
    const std::uint32_t address = std::get<2>(*turns_.begin());
    turns_.erase(turns_.begin());
    Source& source = sources_.at(address);
    Query query = std::move(source.queries.front().query);
    source.queries.pop_front();
    --waiting_;
    // Set before the key is made again, which puts this address behind those already waiting.
    source.lastTurn = ++turnsTaken_;
    if (!source.queries.empty()) {
        turns_.insert(turnOf(address, source));
    }
    return query;
}

void SourceAddresses::clear() {
    sources_.clear();
    turns_.clear();
    waiting_ = 0;
}

}  // namespace termlink

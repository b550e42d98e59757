// What the server keeps for each source address its terminals connect from: how many
// connections it has, the queries it has waiting, and its place in the turns the queries are
// taken in, so that no host can keep the others waiting however many connections and queries
// it holds.
//
// Turns: the next query comes from the address, among those with one waiting, whose last query
// was taken longest ago; addresses not taken from yet come first, in the order their oldest
// waiting queries arrived. Within one address, queries come in the order they arrived. An
// address keeps its place while it has a connection, so a host that had nothing waiting for a
// while does not lose its turn to one that always has something waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace termlink {

class SourceAddresses {
public:
    struct Query {
        std::uint16_t socket;  // the connection that sent it
        std::string barcode;
    };

    void connected(std::uint32_t address);
    // One of its connections went: the queries that connection had waiting go at once. One
    // pass over the address's waiting queries (at most 4 per connection).
    void disconnected(std::uint32_t address, std::uint16_t socket);
    std::size_t connections(std::uint32_t address) const;

    // The address must have a connection.
    void queue(std::uint32_t address, Query query);
    // The next query in turn, taken out; nothing when none waits.
    std::optional<Query> next();
    std::size_t waiting() const { return waiting_; }

    void clear();

private:
    struct Waiting {
        std::uint64_t arrival;
        Query query;
    };
    struct Source {
        std::size_t connections = 0;
        std::uint64_t lastTurn = 0;  // 0: not taken from yet
        std::deque<Waiting> queries;
    };
    // (last turn, arrival of its oldest waiting query, address): the first is the next turn.
    using Turn = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>;
    static Turn turnOf(std::uint32_t address, const Source& source);

    std::unordered_map<std::uint32_t, Source> sources_;
    std::set<Turn> turns_;  // one for each address with a query waiting
    std::uint64_t arrivals_ = 0;
    std::uint64_t turnsTaken_ = 0;
    std::size_t waiting_ = 0;
};

}  // namespace termlink

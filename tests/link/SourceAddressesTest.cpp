// The turns over source addresses, without sockets: who comes next as queries arrive, are
// taken, and go with their connections.
#include "link/src/SourceAddresses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using termlink::SourceAddresses;

namespace {

constexpr std::uint32_t kA = 0x0A000001u;  // 10.0.0.1
constexpr std::uint32_t kB = 0x0A000002u;
constexpr std::uint32_t kC = 0x0A000003u;

std::vector<std::string> takeAll(SourceAddresses& sources) {
    std::vector<std::string> taken;
    while (auto next = sources.next()) {
        taken.push_back(next->barcode);
    }
    return taken;
}

TEST(SourceAddressesTest, AConnectionThatGoesTakesItsQueriesAndMovesItsAddressesTurn) {
    SourceAddresses sources;
    sources.connected(kA);
    sources.connected(kA);
    sources.connected(kB);
    sources.queue(kA, {1, "a1 of the first connection"});
    sources.queue(kB, {3, "b1"});
    sources.queue(kA, {2, "a2 of the second connection"});
    sources.queue(kA, {1, "a3 of the first connection"});
    EXPECT_EQ(sources.waiting(), 4u);

    // A's oldest query goes with its connection, so B's is now the oldest waiting.
    sources.disconnected(kA, 1);
    EXPECT_EQ(sources.waiting(), 2u);
    EXPECT_EQ(sources.connections(kA), 1u);
    EXPECT_EQ(takeAll(sources), (std::vector<std::string>{"b1", "a2 of the second connection"}));
    EXPECT_EQ(sources.waiting(), 0u);
}

// A connection's queries go with it however many were taken before and whatever else its
// address has waiting; the others keep their order.
TEST(SourceAddressesTest, WhatGoesWithAConnectionIsWhatItStillHasWaiting) {
    SourceAddresses sources;
    sources.connected(kA);
    sources.connected(kA);
    sources.queue(kA, {1, "x1"});
    sources.queue(kA, {2, "y1"});
    sources.queue(kA, {1, "x2"});
    sources.queue(kA, {2, "y2"});
    sources.queue(kA, {1, "x3"});
    EXPECT_EQ(sources.next()->barcode, "x1");
    sources.disconnected(kA, 1);
    EXPECT_EQ(sources.waiting(), 2u);
    sources.queue(kA, {2, "y3"});
    EXPECT_EQ(takeAll(sources), (std::vector<std::string>{"y1", "y2", "y3"}));
    sources.disconnected(kA, 2);  // nothing waiting: only the count changes
    EXPECT_EQ(sources.connections(kA), 0u);
    EXPECT_EQ(sources.waiting(), 0u);
}

TEST(SourceAddressesTest, AnAddressKeepsItsTurnWhileConnectedAndStartsAfreshAfter) {
    SourceAddresses sources;
    for (const std::uint32_t address : {kA, kB, kC}) {
        sources.connected(address);
    }
    sources.queue(kA, {1, "a1"});
    sources.queue(kB, {2, "b1"});
    EXPECT_EQ(takeAll(sources), (std::vector<std::string>{"a1", "b1"}));

    // C was never taken from: it comes before both, though its query came last.
    sources.queue(kB, {2, "b2"});
    sources.queue(kA, {1, "a2"});
    sources.queue(kC, {3, "c1"});
    EXPECT_EQ(takeAll(sources), (std::vector<std::string>{"c1", "a2", "b2"}));

    // A's last connection goes; coming back, it counts as a new host again.
    sources.disconnected(kA, 1);
    EXPECT_EQ(sources.connections(kA), 0u);
    sources.connected(kA);
    sources.queue(kB, {2, "b3"});
    sources.queue(kC, {3, "c2"});
    sources.queue(kA, {4, "a3"});
    EXPECT_EQ(takeAll(sources), (std::vector<std::string>{"a3", "c2", "b3"}));
}

}  // namespace

#include "audit/TerminalPresence.h"

#include <gtest/gtest.h>

using namespace consulta::audit;
namespace service = consulta::service;

namespace {

std::vector<std::string> told(const std::vector<TerminalPresence::Change>& changes) {
    std::vector<std::string> lines;
    lines.reserve(changes.size());
    for (const TerminalPresence::Change& change : changes) {
        lines.push_back(std::string(change.connected ? "+" : "-") +
                        std::string(change.address.begin(), change.address.end()) + ":" +
                        std::to_string(change.socket));
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST(TerminalPresenceTest, ComeAndGoneFromOneListToTheNext) {
    TerminalPresence presence;
    const std::vector<service::ListedTerminal> first = {{u"10.0.0.7", 5}, {u"10.0.0.8", 6}};
    EXPECT_EQ(told(presence.update(first)), (Lines{"+10.0.0.7:5", "+10.0.0.8:6"}));
    EXPECT_EQ(told(presence.update(first)), Lines{});
    // The same terminals in another order: nobody came or went.
    EXPECT_EQ(told(presence.update(std::vector<service::ListedTerminal>{{u"10.0.0.8", 6}, {u"10.0.0.7", 5}})),
              Lines{});
    // A socket given again to another address is a new terminal; the old one went.
    EXPECT_EQ(told(presence.update(std::vector<service::ListedTerminal>{{u"10.0.0.9", 6}, {u"10.0.0.7", 5}})),
              (Lines{"-10.0.0.8:6", "+10.0.0.9:6"}));
    EXPECT_EQ(told(presence.clear()), (Lines{"-10.0.0.7:5", "-10.0.0.9:6"}));
    EXPECT_EQ(told(presence.clear()), Lines{});
    EXPECT_EQ(told(presence.update(first)), (Lines{"+10.0.0.7:5", "+10.0.0.8:6"}));
}

}  // namespace

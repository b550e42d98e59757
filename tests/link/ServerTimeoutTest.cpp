// The server's timeouts, on real loopback sockets with a clock the test moves.
#include <gtest/gtest.h>

#include <memory>

#include "link/src/TerminalServer.h"
#include "tests/link/ManualClock.h"
#include "tests/link/TestTerminal.h"

using namespace std::chrono_literals;

using namespace consulta::testing;

using termlink::ServerConfig;
using termlink::TerminalServer;

namespace {

class ServerTimeoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServerConfig config;
        config.bindAddress = 0x7F000001u;
        config.port = 0;
        ASSERT_TRUE(server_.start(config));
    }

    void pump() { server_.pump(); }
    std::unique_ptr<TestTerminal> join() {
        // Counted first, so the wait works however many terminals are in already, provided none
        // leaves meanwhile.
        const std::size_t before = server_.terminalCount();
        auto terminal = std::make_unique<TestTerminal>(server_.port());
        EXPECT_TRUE(pumpUntil([&] { pump(); }, [&] { return server_.terminalCount() > before; }));
        return terminal;
    }
    // Moves time on in steps, pumping in between as the caller's ticks would.
    void advance(std::chrono::seconds by) {
        // One pump per second lets a timeout take effect within a step of falling due; a single 30
        // s jump would give the server only one late look.
        for (auto done = std::chrono::seconds(0); done < by; done += std::chrono::seconds(1)) {
            clock_.advance(std::chrono::seconds(1));
            pump();
        }
    }
    bool isOpen(TestTerminal& terminal) {
        // A timeout already due must take effect before the look, which itself does not wait.
        pump();
        return !terminal.waitClosed(0ms);
    }
    // A terminal that keeps to the protocol, asked and answered after the others' trouble.
    void expectServed(TestTerminal& terminal) {
        terminal.send("QUERY\t789\n");
        std::optional<TerminalServer::Barcode> got;
        // Taking a query removes it, so the condition keeps it in `got` for its socket. A failed
        // ASSERT leaves this helper only, not the calling test.
        ASSERT_TRUE(pumpUntil([&] { pump(); }, [&] { return (got = server_.takeBarcode()).has_value(); }));
        ASSERT_TRUE(server_.sendNotFound(got->socket));
        ASSERT_EQ(terminal.readFrame(), "NOTFOUND\t789");
    }
    void ping(TestTerminal& terminal) {
        consulta::testing::fence(terminal, [&] { pump(); });
    }

    // Declared before the server, which is built from it and destroyed first.
    ManualClock clock_;
    TerminalServer server_{clock_};
};

TEST_F(ServerTimeoutTest, APeerThatNeverSendsIsClosedAfterTenSeconds) {
    auto good = join();
    ping(*good);
    auto silent = join();
    advance(std::chrono::seconds(9));
    EXPECT_TRUE(isOpen(*silent));
    // 9 + 2 = 11 s since joining. The good terminal was quiet as long, but had already sent a
    // frame.
    advance(std::chrono::seconds(2));
    std::string seen;
    EXPECT_TRUE(silent->waitClosed(2s, &seen));
    EXPECT_EQ(seen, "ERROR\ttimeout\n");
    EXPECT_EQ(server_.terminalCount(), 1u);
    expectServed(*good);
}

TEST_F(ServerTimeoutTest, AFrameSentOneByteAtATimeMustEndWithinTenSeconds) {
    auto good = join();
    auto trickle = join();
    // Eight bytes a second apart, plus 3 s below, make 11 s without a newline: fresh bytes do not
    // extend the limit.
    for (char byte : std::string("QUERY\t78")) {
        trickle->send(std::string(1, byte));
        ping(*good);  // the good one keeps talking, so only the trickle is late
        advance(std::chrono::seconds(1));
        if (trickle->waitClosed(0ms)) {
            break;
        }
    }
    advance(std::chrono::seconds(3));
    EXPECT_TRUE(trickle->waitClosed(2s));
    EXPECT_FALSE(server_.takeBarcode().has_value());
    expectServed(*good);
}

TEST_F(ServerTimeoutTest, AQuietTerminalThatKeepsAliveStaysForHours) {
    auto quiet = join();
    auto lapsed = join();
    ping(*quiet);
    ping(*lapsed);
    for (int i = 0; i < 3 * 60 * 2; ++i) {  // three hours of keepalives every 30 s
        advance(std::chrono::seconds(30));
        ping(*quiet);
        if (i == 2) {
            // Three keepalives missed: 90 s without a frame.
            std::string seen;
            EXPECT_TRUE(lapsed->waitClosed(2s, &seen));
            EXPECT_EQ(seen, "ERROR\tidle\n");
        }
    }
    EXPECT_EQ(server_.terminalCount(), 1u);
    expectServed(*quiet);
}

TEST_F(ServerTimeoutTest, AnyCompleteFrameCountsAsSignOfLife) {
    auto terminal = join();
    ping(*terminal);
    for (int i = 0; i < 5; ++i) {
        // 80 s stays under the 90 s idle limit, but five rounds make 400 s, so each query must
        // restart the count.
        advance(std::chrono::seconds(80));
        expectServed(*terminal);
    }
    EXPECT_TRUE(isOpen(*terminal));
}

TEST_F(ServerTimeoutTest, OutputNobodyTakesForThirtySecondsClosesTheConnection) {
    // A limit far above what the kernel buffers hold, so output waits without passing it.
    server_.stop();
    ServerConfig config;
    config.bindAddress = 0x7F000001u;
    config.port = 0;
    config.maxOutputBytes = 64 * 1024 * 1024;
    ASSERT_TRUE(server_.start(config));
    auto good = join();
    ping(*good);
    auto deaf = std::make_unique<TestTerminal>(server_.port(), 4096);
    ASSERT_TRUE(pumpUntil([&] { pump(); }, [&] { return server_.terminalCount() == 2; }));
    ping(*deaf);
    TTABSOCK table;
    server_.fillTable(table);
    // The good terminal joined first and has index 0.
    const auto deafSocket = static_cast<std::uint16_t>(table.TabSock[1]);
    const std::u16string line(500, u'M');
    // At 1,008 bytes a frame this is about 16 MB, below the 64 MiB limit, so volume cannot cause
    // the closing.
    for (int i = 0; i < 16000; ++i) {
        ASSERT_TRUE(server_.sendMessage(deafSocket, line.c_str(), line.c_str(), 1));
    }
    advance(std::chrono::seconds(20));
    ping(*good);
    EXPECT_EQ(server_.terminalCount(), 2u) << "not stalled long enough yet";
    // 31 s in all, well short of 90 s idle, so only the stalled output can end it.
    advance(std::chrono::seconds(11));
    ping(*good);
    EXPECT_EQ(server_.terminalCount(), 1u);
    EXPECT_FALSE(server_.sendMessage(deafSocket, u"a", u"b", 1));
    expectServed(*good);
}

}  // namespace

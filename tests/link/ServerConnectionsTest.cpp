// How connections come and go, on real loopback sockets: a place freed at a full table is taken
// by the next terminal in the same pass, a peer that never reads costs a bounded amount of
// memory in the process and in the kernel, and a query sent just before the terminal ended its
// sending side is still answered.
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/link/LoopbackServerTest.h"

using namespace std::chrono_literals;

using namespace consulta::testing;

namespace {

using ServerConnectionsTest = LoopbackServerTest;

TEST_F(ServerConnectionsTest, APlaceFreedAtAFullTableGoesToTheNextTerminalInTheSamePass) {
    start(8);
    std::vector<std::unique_ptr<TestTerminal>> terminals;
    terminals.reserve(8);
    for (int i = 0; i < 8; ++i) {
        terminals.push_back(join());
    }
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        // One leaves and the next connects before the server looks: both are in one pass.
        terminals[static_cast<std::size_t>(round)]->close();
        auto next = std::make_unique<TestTerminal>(server_.port());
        ASSERT_TRUE(next->connected());
        next->send("PING\n");
        std::optional<std::string> frame;
        ASSERT_TRUE(pumpUntil([&] { pump(); }, [&] { return (frame = next->readFrame(0ms)).has_value(); }));
        EXPECT_EQ(*frame, "PONG");
        EXPECT_EQ(server_.terminalCount(), 8u);
        terminals[static_cast<std::size_t>(round)] = std::move(next);
    }
}

TEST_F(ServerConnectionsTest, APeerThatNeverReadsIsClosedWithBoundedKernelBuffers) {
    start();
    auto good = join();
    auto deaf = join();  // the system's own buffer sizes: nothing shrunk on the peer's side
    const std::uint16_t deafSocket = lastSocket();
    const std::u16string line(500, u'M');
    const std::size_t frameBytes = std::string("MSG\t\t\t1\n").size() + 2 * line.size();
    std::size_t accepted = 0;
    while (accepted < 100 * 1024 * 1024 && server_.sendMessage(deafSocket, line.c_str(), line.c_str(), 1)) {
        accepted += frameBytes;
        pump();
    }
    // What the peer's own kernel holds for it is the peer's; what is left was held for it by
    // this side: the output limit in the process, and the socket's send buffer in the kernel.
    int unread = 0;
    ASSERT_EQ(::ioctl(deaf->fd(), FIONREAD, &unread), 0);
    const std::size_t heldHere = accepted - static_cast<std::size_t>(unread);
    EXPECT_LE(heldHere, config_.maxOutputBytes + 4 * static_cast<std::size_t>(config_.sendBufferBytes))
        << accepted << " bytes accepted, " << unread << " of them in the peer's receive buffer";
    EXPECT_EQ(server_.terminalCount(), 1u);
    EXPECT_FALSE(server_.sendMessage(deafSocket, u"a", u"b", 1));
    good->send("QUERY\t789\n");
    EXPECT_EQ(answerNext(), "789");
    EXPECT_EQ(good->readFrame(), "NOTFOUND\t789");
}

TEST_F(ServerConnectionsTest, ATerminalThatEndsItsSendingSideIsAnsweredThenClosed) {
    start();
    auto quiet = join();
    // What `printf 'QUERY\t789\n' | nc` does: the query, then the end of its sending side.
    auto oneShot = std::make_unique<TestTerminal>(server_.port());
    oneShot->send("QUERY\t789\nQUERY\t790\n");
    oneShot->shutdownSending();
    EXPECT_EQ(answerNext(), "789");
    EXPECT_EQ(oneShot->readFrame(), "NOTFOUND\t789");
    EXPECT_EQ(answerNext(), "790");
    std::string seen;
    EXPECT_TRUE(oneShot->waitClosed(2s, &seen));
    EXPECT_EQ(seen, "NOTFOUND\t790\n");

    auto pinger = std::make_unique<TestTerminal>(server_.port());
    pinger->send("PING\n");
    pinger->shutdownSending();
    seen.clear();
    EXPECT_TRUE(pumpUntil([&] { pump(); }, [&] { return pinger->waitClosed(0ms, &seen); }));
    EXPECT_EQ(seen, "PONG\n");

    // With nothing to answer, the end of its sending side ends the connection.
    auto silent = std::make_unique<TestTerminal>(server_.port());
    silent->shutdownSending();
    EXPECT_TRUE(pumpUntil([&] { pump(); }, [&] { return silent->waitClosed(0ms); }));
    EXPECT_TRUE(pumpUntil([&] { pump(); }, [&] { return server_.terminalCount() == 1u; }));
    quiet->send("QUERY\t1\n");
    EXPECT_EQ(answerNext(), "1");
}

TEST_F(ServerConnectionsTest, ATerminalThatClosedEntirelyHasItsOtherQueriesDroppedAfterOneAnswer) {
    start();
    auto gone = join();
    gone->send("QUERY\t1\nQUERY\t2\nQUERY\t3\n");
    fence(*gone);
    gone->close();  // nothing left unread, so an orderly end: the server cannot yet tell it apart
    // The first answer meets a closed socket, whose reset tells the server the peer has gone.
    EXPECT_EQ(answerNext(), "1");
    EXPECT_TRUE(pumpUntil([&] { pump(); }, [&] { return server_.terminalCount() == 0u; }));
    EXPECT_FALSE(server_.takeBarcode().has_value());
}

}  // namespace

// The library through its C exports, against terminals on real loopback sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/termlink.h"
#include "tests/link/TestTerminal.h"
#include "tests/support/CaughtStandardError.h"

using namespace std::chrono_literals;

using namespace consulta::testing;

namespace {

// Asks for the table and throws it away: the call is made only for its effect. The tests hand this
// function to pumpUntil and fence as the step to repeat while they wait for something to happen on
// the wire.
void pump() {
    TTABSOCK table;
    GetTabConectados(&table, 1);
}

// The connected table as one value, so a test can compare counts and slots from the same moment.
// Each use makes a fresh call, which is why the waiting conditions can simply ask for it again.
TTABSOCK table() {
    TTABSOCK t;
    GetTabConectados(&t, 1);
    return t;
}

// Another program listening on 127.0.0.1:port, so that our start finds the port taken. With
// SO_REUSEADDR, as a stopped server's connections may still linger in TIME_WAIT there; an
// invalid descriptor when it cannot listen.
consulta::common::UniqueFd listenOnLoopback(std::uint16_t port) {
    // Close-on-exec keeps a child process from inheriting the descriptor and holding the port
    // after this object has gone.
    consulta::common::UniqueFd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(holder.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failure of either call empties the holder, so a caller has to check valid() before it
    // relies on the port being taken.
    if (::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(holder.get(), 1) != 0) {
        holder.reset();
    }
    return holder;
}

// Building a string from a null pointer is undefined, so null becomes a visible marker that makes
// a comparison fail readably instead of crashing the run.
std::u16string text(const char16_t* p) {
    return p == nullptr ? u"(null)" : std::u16string(p);
}

// Holds its own copies of the address and the barcode, so a test can keep a result while it goes
// on calling exports.
struct Received {
    std::u16string ip;
    std::uint16_t socket;
    std::u16string barcode;
};

// Takes at most one waiting barcode and never waits. Zero from the export becomes nullopt, and
// only then are the two output variables left unread.
std::optional<Received> receive() {
    stAddress from{};
    const char16_t* barcode = nullptr;
    if (bReceiveBarcode(&from, &barcode) == 0) {
        return std::nullopt;
    }
    return Received{from.Ip, from.Socket, text(barcode)};
}

class ExportsTest : public ::testing::Test {
protected:
    // On a port the system picks, which the start names; the environment then names it, so
    // the tests' later starts take the same port.
    void SetUp() override {
        ::setenv("TERMLINK_PORT", "0", 1);
        ::setenv("TERMLINK_BIND", "127.0.0.1", 1);
        vInitialize();
        const CaughtStandardError caught;
        ASSERT_NE(tc_startserver(), 0);
        port_ = pickedPort(caught.text(), "terminals' port");
        ASSERT_NE(port_, 0) << caught.text();
        ::setenv("TERMLINK_PORT", std::to_string(port_).c_str(), 1);
    }
    void TearDown() override { ASSERT_EQ(bTerminate(), 1); }

    // A terminal the server has taken into its table, and its socket number.
    std::unique_ptr<TestTerminal> join(int receiveBuffer = 0) {
        // The count is taken before connecting, and the wait below is for a higher one. This works
        // only while no other terminal leaves in the meantime, as a departure would cancel out the
        // arrival.
        const int before = table().NumSockConec;
        auto terminal = std::make_unique<TestTerminal>(port_, receiveBuffer);
        EXPECT_TRUE(terminal->connected());
        EXPECT_TRUE(pumpUntil(pump, [&] { return table().NumSockConec > before; }));
        return terminal;
    }
    // The newest terminal sits in the last used slot, because new ones are added at the end: with
    // three connected it is TabSock[2]. Call it straight after join() and before the next one
    // connects. The table must not be empty, or the index would be -1.
    std::uint16_t lastSocket() {
        const TTABSOCK t = table();
        return static_cast<std::uint16_t>(t.TabSock[t.NumSockConec - 1]);
    }
    // Proves another terminal is still served end to end.
    void expectServed(TestTerminal& terminal, std::string_view barcode) {
        // No other barcode may be waiting when this is called: receive() takes the oldest first,
        // and that one would then be compared with the text sent here.
        terminal.send("QUERY\t" + std::string(barcode) + "\n");
        std::optional<Received> got;
        // The repeated step is empty because the condition itself calls an export each time round.
        // The result is kept in `got`, since the barcode is consumed by the call that finds it.
        ASSERT_TRUE(pumpUntil([] {}, [&] { return (got = receive()).has_value(); }));
        // Widening byte by byte is right for ASCII barcodes only, which is what the tests pass.
        ASSERT_EQ(got->barcode, std::u16string(barcode.begin(), barcode.end()));
        bSendProdNotFound(got->socket);
        // The answer names only the socket, yet the frame repeats the barcode: the server
        // remembers what that terminal asked.
        ASSERT_EQ(terminal.readFrame(), "NOTFOUND\t" + std::string(barcode));
    }

    // Kept for the whole test, so that a server stopped and started again uses the same port.
    std::uint16_t port_ = 0;
};

TEST(VersionTest, FourCallsSpellTheLibraryVersion) {
    // The caller takes byte k, most significant first, from the k-th call.
    std::string line;
    for (int k = 0; k < 4; ++k) {
        // The shift goes 24, 16, 8, 0. With 0x01000000 the first call yields 0x01 and the other
        // three yield 0, which gives the expected text.
        const std::uint32_t byte = (dll_version() >> (24 - 8 * k)) & 0xFF;
        const char digits[] = "0123456789ABCDEF";
        // Two hexadecimal digits per byte, high half first, with a dot after all but the last.
        line += std::string{digits[byte >> 4], digits[byte & 15]} + (k < 3 ? "." : "");
    }
    EXPECT_EQ(line, "01.00.00.00");
}

TEST(AddressTextTest, DottedQuadOfHostOrderAddresses) {
    // The most significant byte is printed first: 0x01020304 gives 1, 2, 3, 4. The values are in
    // host order, so no byte swap belongs between the table and this call.
    const std::vector<std::pair<std::uint32_t, std::u16string>> cases = {
        {0x7F000001u, u"127.0.0.1"},       {0x0A000007u, u"10.0.0.7"}, {0xC0A8010Au, u"192.168.1.10"},
        {0xFFFFFFFFu, u"255.255.255.255"}, {0x00000000u, u"0.0.0.0"},  {0x01020304u, u"1.2.3.4"}};
    for (const auto& [address, expected] : cases) {
        EXPECT_EQ(text(Inet_NtoA(address)), expected) << address;
    }
}

TEST_F(ExportsTest, BarcodesFromSeveralTerminalsComeOnePerCallInArrivalOrder) {
    auto a = join();
    const std::uint16_t socketA = lastSocket();
    auto b = join();
    const std::uint16_t socketB = lastSocket();
    auto c = join();
    const std::uint16_t socketC = lastSocket();

    // The second terminal to join sends first, so an order taken from table positions would put
    // 111 in front and fail. The fence after each send settles that terminal's input before the
    // next one starts; without it the order between connections would be left to chance.
    b->send("QUERY\t222\n");
    fence(*b, pump);
    a->send("QUERY\t111\nQUERY\t112\n");
    fence(*a, pump);
    // Ends in CR LF while the others end in LF alone; the barcode must come out as 333 without the
    // CR.
    c->send("QUERY\t333\r\n");
    fence(*c, pump);

    const std::vector<std::pair<std::uint16_t, std::u16string>> expected = {
        {socketB, u"222"}, {socketA, u"111"}, {socketA, u"112"}, {socketC, u"333"}};
    for (const auto& [socket, barcode] : expected) {
        const auto got = receive();
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->ip, u"127.0.0.1");
        EXPECT_EQ(got->socket, socket);
        EXPECT_EQ(got->barcode, barcode);
    }
    // Four barcodes were sent and four taken, so a fifth call finds nothing.
    EXPECT_FALSE(receive().has_value());
}

TEST_F(ExportsTest, EachAnswerReachesOnlyItsOwnTerminal) {
    auto a = join();
    const std::uint16_t socketA = lastSocket();
    auto b = join();
    const std::uint16_t socketB = lastSocket();
    auto c = join();
    // Two terminals ask and the third stays silent, so an answer sent to everyone would show up on
    // the third.
    a->send("QUERY\t111\n");
    fence(*a, pump);
    b->send("QUERY\t789\n");
    fence(*b, pump);

    ASSERT_EQ(receive()->socket, socketA);
    ASSERT_EQ(bSendProdNotFound(socketA), 1);
    ASSERT_EQ(receive()->socket, socketB);
    const char16_t* description = u"CAF\u00c9 | FORTE";
    const char16_t* price = u"12,9";
    // The export gets the addresses of the two pointers and could repoint them, which is why the
    // description is read again afterwards.
    ASSERT_EQ(bSendProdPrice(socketB, &description, &price), 1);
    // The caller logs what its variables point to after the call.
    EXPECT_EQ(text(description), u"CAF\u00c9 | FORTE");

    EXPECT_EQ(a->readFrame(), "NOTFOUND\t111");
    // The accented letter is one UTF-16 unit on the caller's side and the two bytes C3 89 on the
    // wire. The price is plain text, so its comma passes through untouched.
    EXPECT_EQ(b->readFrame(), "FOUND\t789\tCAF\xc3\x89 | FORTE\t12,9");
    // Each terminal must stay silent for 100 ms, which catches a second copy of an answer as well
    // as one sent to the wrong place.
    EXPECT_EQ(a->readFrame(100ms), std::nullopt);
    EXPECT_EQ(b->readFrame(100ms), std::nullopt);
    EXPECT_EQ(c->readFrame(100ms), std::nullopt);
}

TEST_F(ExportsTest, DisplayMessageFieldsAndTimeArriveUnchanged) {
    struct Case {
        std::u16string line1, line2;
        std::int32_t time;
        std::string frame;
    };
    // Covers what the conversion must keep: trailing spaces, empty lines, the surrogate pair of
    // U+1F600 as one four-byte sequence, and the time as signed decimal up to both ends of its
    // range. CR LF turns into two spaces, one for each character, and a lone surrogate into
    // U+FFFD.
    const std::vector<Case> cases = {
        {u"RADOD ", u"DUVIDAVUROZ", 4, "MSG\tRADOD \tDUVIDAVUROZ\t4"},
        {u"", u"", 0, "MSG\t\t\t0"},
        {u"Promo\u00e7\u00e3o", u"\u20ac 3,50 \U0001F600", -1,
         "MSG\tPromo\xc3\xa7\xc3\xa3o\t\xe2\x82\xac 3,50 \xf0\x9f\x98\x80\t-1"},
        {u"min", u"max", INT32_MIN, "MSG\tmin\tmax\t-2147483648"},
        {u"x", u"y", INT32_MAX, "MSG\tx\ty\t2147483647"},
        // Line breaks and TABs could split the frame: they travel as spaces.
        {u"a\r\nb", u"c\td\u2028e", 5, "MSG\ta  b\tc d e\t5"},
        {std::u16string(u"lone ") + char16_t(0xD800), u"ok", 1, "MSG\tlone \xef\xbf\xbd\tok\t1"},
    };
    auto terminal = join();
    const std::uint16_t socket = lastSocket();
    for (const Case& c : cases) {
        // The terminal has sent no query: unlike a product answer, a message needs none.
        ASSERT_EQ(bSendDisplayMsg(socket, c.line1.c_str(), c.line2.c_str(), c.time), 1);
        EXPECT_EQ(terminal->readFrame(), c.frame);
    }
}

TEST_F(ExportsTest, ConnectedTableFollowsConnectsAndDisconnects) {
    EXPECT_EQ(table().NumSockConec, 0);
    std::vector<std::unique_ptr<TestTerminal>> terminals;
    terminals.reserve(3);
    for (int i = 0; i < 3; ++i) {
        terminals.push_back(join());
    }
    TTABSOCK t = table();
    ASSERT_EQ(t.NumSockConec, 3);
    // Copied now because `t` is filled again after the middle terminal leaves, and the old numbers
    // are needed to check the order.
    const std::vector<std::int32_t> sockets(t.TabSock, t.TabSock + 3);
    EXPECT_EQ(std::set<std::int32_t>(sockets.begin(), sockets.end()).size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // A number has to fit the 16 bits of stAddress and can't be 0, which is what an unused
        // slot holds.
        EXPECT_GT(t.TabSock[i], 0);
        EXPECT_LE(t.TabSock[i], 65535);
        EXPECT_EQ(t.TabIP[i], 0x7F000001u);
        EXPECT_EQ(text(Inet_NtoA(t.TabIP[i])), u"127.0.0.1");
    }
    // Slots past the count are zero in both arrays, so a caller that scans for a nonzero address
    // finds the same terminals as one that goes by the count.
    for (int i = 3; i < TERMLINK_MAX_TERMINALS; ++i) {
        ASSERT_EQ(t.TabSock[i], 0) << i;
        ASSERT_EQ(t.TabIP[i], 0u) << i;
    }

    // The middle one leaves: the others close up so the table has no gap, in their order.
    terminals[1]->close();
    ASSERT_TRUE(pumpUntil(pump, [] { return table().NumSockConec == 2; }));
    t = table();
    // Slots A, B, C become A, C, 0: the last one moves down with its number unchanged, and the
    // slot it left is cleared.
    EXPECT_EQ(t.TabSock[0], sockets[0]);
    EXPECT_EQ(t.TabSock[1], sockets[2]);
    EXPECT_EQ(t.TabIP[2], 0u);
    EXPECT_EQ(t.TabSock[2], 0);

    terminals.clear();
    ASSERT_TRUE(pumpUntil(pump, [] { return table().NumSockConec == 0; }));
}

TEST_F(ExportsTest, StartOnATakenPortAnswersZeroAndStopThenStartWorks) {
    auto old = join();
    const std::uint16_t oldSocket = lastSocket();
    ASSERT_EQ(bTerminate(), 1);
    EXPECT_TRUE(old->waitClosed(2s));
    EXPECT_EQ(table().NumSockConec, 0);
    EXPECT_EQ(bTerminate(), 1);  // stopping a stopped server is no failure

    {
        const consulta::common::UniqueFd holder = listenOnLoopback(port_);
        ASSERT_TRUE(holder.valid());
        EXPECT_EQ(tc_startserver(), 0);
    }
    for (const char* bad : {"65536", "91o1", "-1", ""}) {
        ::setenv("TERMLINK_PORT", bad, 1);
        EXPECT_EQ(tc_startserver(), 0) << bad;
    }
    ::setenv("TERMLINK_PORT", std::to_string(port_).c_str(), 1);
    ::setenv("TERMLINK_BIND", "127.0.0.256", 1);
    EXPECT_EQ(tc_startserver(), 0);
    ::setenv("TERMLINK_BIND", "127.0.0.1", 1);

    // Right after the stop, on the same port, and with a socket number the old one never had.
    ASSERT_NE(tc_startserver(), 0);
    auto fresh = join();
    EXPECT_NE(lastSocket(), oldSocket);
    expectServed(*fresh, "789");
}

TEST_F(ExportsTest, AStartThatFailsSaysWhyOnStandardErrorInOneLine) {
    ASSERT_EQ(bTerminate(), 1);
    consulta::common::UniqueFd holder = listenOnLoopback(port_);
    ASSERT_TRUE(holder.valid());

    const std::string where = "127.0.0.1:" + std::to_string(port_);
    struct Case {
        const char* name;
        const char* port;
        const char* bind;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"port taken", nullptr, "127.0.0.1",
         "termlink: cannot listen on " + where + ": bind: Address already in use\n"},
        {"address of no interface here", nullptr, "192.0.2.1",
         "termlink: cannot listen on 192.0.2.1:" + std::to_string(port_) +
             ": bind: Cannot assign requested address\n"},
        {"port not a number", "91o1", "127.0.0.1",
         "termlink: TERMLINK_PORT is not a port (1-65535, or 0 for a free one): 91o1\n"},
        {"address not an address", nullptr, "127.0.0.256",
         "termlink: TERMLINK_BIND is not an IPv4 address: 127.0.0.256\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("TERMLINK_PORT", c.port != nullptr ? c.port : std::to_string(port_).c_str(), 1);
        ::setenv("TERMLINK_BIND", c.bind, 1);
        CaughtStandardError caught;
        EXPECT_EQ(tc_startserver(), 0);
        EXPECT_EQ(caught.text(), c.line);
    }
    ::setenv("TERMLINK_PORT", std::to_string(port_).c_str(), 1);
    ::setenv("TERMLINK_BIND", "127.0.0.1", 1);
    holder.reset();
    CaughtStandardError caught;
    ASSERT_NE(tc_startserver(), 0);
    EXPECT_EQ(caught.text(), "");  // a start that works says nothing
}

// Port 0 (the web port's "any") asks the system for a free port, and the start says which it
// took, so a test that starts the program needs no port it hopes is still free.
TEST_F(ExportsTest, APortTheSystemPicksIsSaidOnStandardError) {
    ASSERT_EQ(bTerminate(), 1);
    ::setenv("TERMLINK_PORT", "0", 1);
    ::setenv("TERMLINK_WEB_PORT", "any", 1);
    std::string said;
    {
        CaughtStandardError caught;
        ASSERT_NE(tc_startserver(), 0);
        said = caught.text();
    }
    unsigned tcp = 0;
    unsigned web = 0;
    ASSERT_EQ(
        std::sscanf(said.c_str(),
                    "termlink: terminals' port %u (picked by the system)\ntermlink: web port %u", &tcp, &web),
        2)
        << said;
    EXPECT_EQ(said, "termlink: terminals' port " + std::to_string(tcp) +
                        " (picked by the system)\ntermlink: web port " + std::to_string(web) +
                        " (picked by the system)\n");
    TestTerminal terminal(static_cast<std::uint16_t>(tcp));
    fence(terminal, pump);
    TestTerminal page(static_cast<std::uint16_t>(web));
    EXPECT_TRUE(page.connected());
    ASSERT_EQ(bTerminate(), 1);
    ::setenv("TERMLINK_PORT", std::to_string(port_).c_str(), 1);
    ::setenv("TERMLINK_WEB_PORT", "0", 1);
    ASSERT_NE(tc_startserver(), 0);
}

TEST_F(ExportsTest, ConnectionsPerAddressAreLimitedByTermlinkMaxPerAddress) {
    ASSERT_EQ(bTerminate(), 1);
    ::setenv("TERMLINK_MAX_PER_ADDRESS", "3", 1);
    ASSERT_NE(tc_startserver(), 0);
    std::vector<std::unique_ptr<TestTerminal>> second;
    for (int i = 0; i < 3; ++i) {
        // Connects from the second host's address instead of through join(), so these three use up
        // the limit of 3 for that address and none of the first host's.
        second.push_back(std::make_unique<TestTerminal>(port_, 0, kSecondHost));
        fence(*second.back(), pump);
    }
    TestTerminal fourth(port_, 0, kSecondHost);
    std::string seen;
    // A wait of 0 ms only looks at what has arrived, so the library is called between looks; a
    // long wait here would block the thread that has to serve the refusal.
    ASSERT_TRUE(pumpUntil(pump, [&] { return fourth.waitClosed(0ms, &seen); }));
    EXPECT_EQ(seen, "ERROR\ttoo many connections\n");
    // Another host still gets in, and a place its own host frees is taken again.
    auto other = join();
    // The limit counts each address by itself: this is the fourth connection overall but the first
    // from its host.
    expectServed(*other, "789");
    second[0]->close();
    // Three from the second host and one from the first make 4. The close brings it to 3, and
    // `again` takes the freed place and brings it back to 4; the refused one was never in the
    // table.
    ASSERT_TRUE(pumpUntil(pump, [] { return table().NumSockConec == 3; }));
    TestTerminal again(port_, 0, kSecondHost);
    fence(again, pump);
    EXPECT_EQ(table().NumSockConec, 4);
    ASSERT_EQ(bTerminate(), 1);

    // Includes the values just outside 1 to 1024 and a number with a letter behind it, which is
    // refused whole and not read as 3.
    for (const char* bad : {"0", "1025", "3x", ""}) {
        ::setenv("TERMLINK_MAX_PER_ADDRESS", bad, 1);
        CaughtStandardError caught;
        EXPECT_EQ(tc_startserver(), 0) << bad;
        EXPECT_EQ(caught.text(),
                  std::string("termlink: TERMLINK_MAX_PER_ADDRESS is not a number of connections "
                              "(1-1024): ") +
                      bad + "\n");
    }
    ::unsetenv("TERMLINK_MAX_PER_ADDRESS");
    // Without the variable the start works again. Removing it also matters for the tests that
    // follow, since the fixture doesn't set it and the environment lasts as long as the process.
    ASSERT_NE(tc_startserver(), 0);
}

TEST_F(ExportsTest, SocketNumbersAreNotReusedSoon) {
    std::set<std::uint16_t> seen;
    for (int i = 0; i < 200; ++i) {
        auto terminal = join();
        // insert() reports false for a number already in the set, so one repeat in 200 connections
        // fails the test.
        ASSERT_TRUE(seen.insert(lastSocket()).second) << lastSocket();
        terminal->close();
        // The table must be empty before the next round, or the next join() could mistake a late
        // departure for its own count.
        ASSERT_TRUE(pumpUntil(pump, [] { return table().NumSockConec == 0; }));
    }
}

TEST_F(ExportsTest, AnswerForATerminalThatLeftReachesNoOne) {
    auto leaver = join();
    const std::uint16_t leaverSocket = lastSocket();
    // Two barcodes: one is taken before the terminal goes, the other is still waiting at that
    // moment, and the two are checked separately below.
    leaver->send("QUERY\t111\nQUERY\t112\n");
    fence(*leaver, pump);
    ASSERT_EQ(receive()->barcode, u"111");  // taken, then the terminal goes before the answer
    // Gone for good: an orderly end would look like a terminal that only ended its sending
    // side and still waits for its answers.
    leaver->reset();
    ASSERT_TRUE(pumpUntil(pump, [] { return table().NumSockConec == 0; }));

    auto later = join();
    EXPECT_NE(lastSocket(), leaverSocket);
    EXPECT_FALSE(receive().has_value());  // its other waiting barcode went with it
    // Each of the three sending exports answers 0 for a number that is no longer connected, and
    // the newcomer must see none of it.
    EXPECT_EQ(bSendProdNotFound(leaverSocket), 0);
    const char16_t* description = u"X";
    const char16_t* price = u"1";
    EXPECT_EQ(bSendProdPrice(leaverSocket, &description, &price), 0);
    EXPECT_EQ(bSendDisplayMsg(leaverSocket, u"a", u"b", 1), 0);
    EXPECT_EQ(later->readFrame(100ms), std::nullopt);
    expectServed(*later, "222");
}

TEST_F(ExportsTest, ATerminalWithTooManyWaitingBarcodesIsToldBusy) {
    auto terminal = join();
    // Sent in one piece with nothing taken in between: four barcodes may wait, the fifth is turned
    // away by name, and the PING shows that the connection survives.
    terminal->send("QUERY\t1\nQUERY\t2\nQUERY\t3\nQUERY\t4\nQUERY\t5\nPING\n");
    std::optional<std::string> frame;
    ASSERT_TRUE(pumpUntil(pump, [&] { return (frame = terminal->readFrame(0ms)).has_value(); }));
    EXPECT_EQ(*frame, "BUSY\t5");
    EXPECT_EQ(terminal->readFrame(), "PONG");
    // The refused fifth leaves the first four in place and in order.
    for (const char16_t* expected : {u"1", u"2", u"3", u"4"}) {
        EXPECT_EQ(receive()->barcode, expected);
    }
    EXPECT_FALSE(receive().has_value());
}

TEST_F(ExportsTest, HostileBytesCostOnlyThatConnection) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    std::string garbage;
    // Bytes 255 down to 0. The first, 0xFF, can't occur in UTF-8, so that is the error expected
    // although control bytes follow.
    for (int i = 0; i < 256; ++i) {
        garbage += static_cast<char>(255 - i);
    }
    // Some literals are split because a hexadecimal escape takes in every hex digit after it: \x07
    // followed directly by 34 would be read as one number. The NUL case passes its length of 10,
    // as the string would otherwise end at the NUL.
    const std::vector<Case> cases = {
        {"overlong without LF", std::string(513, 'A'), "ERROR\tframe too long"},
        {"overlong with LF", "QUERY\t" + std::string(600, '7') + "\n", "ERROR\tframe too long"},
        {"bad continuation", "QUERY\t\xc3\x28\n", "ERROR\tinvalid UTF-8"},
        {"overlong encoding", "QUERY\t\xc0\xaf\n", "ERROR\tinvalid UTF-8"},
        {"surrogate", "QUERY\t\xed\xa0\x80\n", "ERROR\tinvalid UTF-8"},
        {"binary garbage", garbage, "ERROR\tinvalid UTF-8"},
        {"control character",
         "QUERY\t12\x07"
         "34\n",
         "ERROR\tcontrol character"},
        {"NUL", std::string("QUERY\t1\0002\n", 10), "ERROR\tcontrol character"},
        {"lone CR", "QUERY\t1\r2\n", "ERROR\tcontrol character"},
        {"unknown command", "HELLO\n", "ERROR\tunknown command"},
        {"query without barcode", "QUERY\n", "ERROR\tunknown command"},
        {"query with two fields", "QUERY\t1\t2\n", "ERROR\tunknown command"},
        {"lower-case command", "query\t1\n", "ERROR\tunknown command"},
        // Invisible characters that would reverse or hide part of the activity log's line.
        {"right-to-left override",
         "QUERY\t12\xe2\x80\xae"
         "34\n",
         "ERROR\tformat character"},
        {"zero-width space",
         "QUERY\t12\xe2\x80\x8b"
         "34\n",
         "ERROR\tformat character"},
        {"byte-order mark",
         "QUERY\t\xef\xbb\xbf"
         "1234\n",
         "ERROR\tformat character"},
        {"combining mark with nothing to combine with",
         "QUERY\t\xcc\x81"
         "1234\n",
         "ERROR\tunpaired mark"},
    };
    auto good = join();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto hostile = join();
        // A valid query goes out in the same write as the bad bytes, to show that the error also
        // discards what was accepted just before.
        hostile->send("QUERY\t999\n" + c.bytes);
        std::string seen;
        ASSERT_TRUE(pumpUntil(pump, [&] { return hostile->waitClosed(0ms, &seen); }));
        EXPECT_EQ(seen, c.error + "\n");
        // A barcode it sent before the bad frame goes with it.
        EXPECT_FALSE(receive().has_value());
        EXPECT_EQ(table().NumSockConec, 1);
        expectServed(*good, "789");
    }
}

TEST_F(ExportsTest, ATerminalThatNeverReadsIsDroppedAtTheOutputLimit) {
    auto good = join();
    // A small receive buffer lets the kernel take in less, so the server's own pending output
    // grows to its limit sooner.
    auto deaf = join(4096);
    const std::uint16_t deafSocket = lastSocket();
    const std::u16string line(200, u'M');
    int sent = 0;
    // The bound ends the loop if the limit never applies; normally it stops when the terminal is
    // dropped and the send no longer answers 1.
    while (sent < 100000 && bSendDisplayMsg(deafSocket, line.c_str(), line.c_str(), 4) == 1) {
        ++sent;
    }
    EXPECT_LT(sent, 100000);
    EXPECT_EQ(table().NumSockConec, 1);
    expectServed(*good, "789");
}

TEST_F(ExportsTest, AFloodBeyond1024TerminalsIsRefusedAndTheOthersServed) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Both ends of each connection live in this process, so 1024 terminals need 2048 descriptors,
    // plus some for the listener and the extra connections. The soft limit can be raised only up
    // to the hard one.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2200) {
        GTEST_SKIP() << "needs 2200 descriptors, hard limit is " << limit.rlim_max;
    }
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 2200);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    std::vector<std::unique_ptr<TestTerminal>> terminals;
    for (int i = 0; i < TERMLINK_MAX_TERMINALS; ++i) {
        // Connects without join(), so that a single wait after the loop covers all of them.
        terminals.push_back(std::make_unique<TestTerminal>(port_));
        ASSERT_TRUE(terminals.back()->connected());
    }
    ASSERT_TRUE(pumpUntil(
        pump, [] { return table().NumSockConec == TERMLINK_MAX_TERMINALS; }, 10s));
    const TTABSOCK full = table();
    for (int i = 0; i < TERMLINK_MAX_TERMINALS; ++i) {
        ASSERT_NE(full.TabIP[i], 0u) << i;
    }

    // Each extra one is told why before it is closed, and twenty in a row show that refusals take
    // up no places.
    for (int i = 0; i < 20; ++i) {
        TestTerminal extra(port_);
        std::string seen;
        ASSERT_TRUE(pumpUntil(pump, [&] { return extra.waitClosed(0ms, &seen); }));
        EXPECT_EQ(seen, "ERROR\tserver full\n");
    }
    EXPECT_EQ(table().NumSockConec, TERMLINK_MAX_TERMINALS);
    // Checks the first and the last terminal, so both ends of a full table are still served.
    expectServed(*terminals.front(), "1");
    expectServed(*terminals.back(), "1024");

    // A place that frees up is taken by the next one.
    terminals[500]->close();
    ASSERT_TRUE(pumpUntil(pump, [] { return table().NumSockConec == TERMLINK_MAX_TERMINALS - 1; }));
    TestTerminal next(port_);
    ASSERT_TRUE(pumpUntil(pump, [] { return table().NumSockConec == TERMLINK_MAX_TERMINALS; }));
    expectServed(next, "1025");
}

TEST_F(ExportsTest, NullArgumentsAreHarmless) {
    auto terminal = join();
    const std::uint16_t socket = lastSocket();
    terminal->send("QUERY\t5\n");
    fence(*terminal, pump);
    const char16_t* barcode = nullptr;
    EXPECT_EQ(bReceiveBarcode(nullptr, &barcode), 0);
    stAddress from{};
    EXPECT_EQ(bReceiveBarcode(&from, nullptr), 0);
    const char16_t* none = nullptr;
    ASSERT_EQ(receive()->barcode, u"5");  // not consumed by the refused calls
    EXPECT_EQ(bSendProdPrice(socket, &none, nullptr), 1);
    EXPECT_EQ(terminal->readFrame(), "FOUND\t5\t\t");
    EXPECT_EQ(bSendDisplayMsg(socket, nullptr, nullptr, 3), 1);
    EXPECT_EQ(terminal->readFrame(), "MSG\t\t\t3");
    EXPECT_EQ(GetTabConectados(nullptr, 1), 0);
    EXPECT_EQ(bGetTermInfo(socket, nullptr), 0);
}

TEST_F(ExportsTest, TermInfoNamesATcpTerminalAndNoOther) {
    auto terminal = join();
    const std::uint16_t socket = lastSocket();
    stTermInfo info{7, 12345};
    ASSERT_EQ(bGetTermInfo(socket, &info), 1);
    EXPECT_EQ(info.Web, 0);
    EXPECT_LT(info.ConnectedFor, 60u);
    stTermInfo untouched{7, 12345};
    EXPECT_EQ(bGetTermInfo(socket + 1u, &untouched), 0);
    EXPECT_EQ(untouched.Web, 7);
}

}  // namespace

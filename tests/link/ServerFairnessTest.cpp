// Fairness between hosts, on real loopback sockets: 127.0.0.1, 127.0.0.2 and 127.0.0.3 play
// three hosts. However many connections and queries one host holds, the others' queries are
// taken within a turn or two, in the documented order.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/link/LoopbackServerTest.h"

using namespace std::chrono_literals;

using namespace consulta::testing;

using termlink::ServerConfig;
using termlink::TerminalServer;

namespace {

class ServerFairnessTest : public LoopbackServerTest {
protected:
    void SetUp() override { start(); }
};

TEST_F(ServerFairnessTest, OneHostsFullQueuesDoNotKeepAnotherHostWaiting) {
    // 64 connections of one host, each with as many queries waiting as it may have: 25 s of
    // work for the service at one query a tick.
    std::vector<std::unique_ptr<TestTerminal>> hostile;
    for (int i = 0; i < 64; ++i) {
        hostile.push_back(join(kSecondHost));
        const std::string n = std::to_string(i);
        hostile.back()->send("QUERY\th" + n + "a\nQUERY\th" + n + "b\nQUERY\th" + n + "c\nQUERY\th" + n +
                             "d\n");
        fence(*hostile.back());
    }
    auto shop = join(kFirstHost);
    const std::uint16_t shopSocket = lastSocket();
    for (const std::string barcode : {"789", "790", "791"}) {
        shop->send("QUERY\t" + barcode + "\n");
        fence(*shop);
        // Its turn comes within two ticks, whatever waits from the other host.
        std::size_t ticks = 0;
        for (;;) {
            pump();
            const auto next = server_.takeBarcode();
            ASSERT_TRUE(next.has_value());
            ++ticks;
            if (next->socket == shopSocket) {
                EXPECT_EQ(next->text, std::u16string(barcode.begin(), barcode.end()));
                break;
            }
            ASSERT_LT(ticks, 3u) << "the shop's terminal is still waiting for " << barcode;
        }
    }
}

TEST_F(ServerFairnessTest, HostsTakeTurnsAndEachHostsQueriesComeInArrivalOrder) {
    auto a = join(kFirstHost);
    auto b = join(kSecondHost);
    auto c = join(kThirdHost);
    auto a2 = join(kFirstHost);  // a second terminal of the first host
    a->send("QUERY\ta1\nQUERY\ta2\n");
    fence(*a);
    b->send("QUERY\tb1\n");
    fence(*b);
    c->send("QUERY\tc1\nQUERY\tc2\n");
    fence(*c);
    a2->send("QUERY\ta3\n");
    fence(*a2);
    EXPECT_EQ(take(7), (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2", "a3", "(none)"}));

    // An address keeps its place in the turns while it has nothing waiting: the host served
    // longest ago goes first, whatever order the new queries came in.
    a->send("QUERY\ta4\n");
    fence(*a);
    c->send("QUERY\tc3\n");
    fence(*c);
    b->send("QUERY\tb2\n");
    fence(*b);
    EXPECT_EQ(take(4), (std::vector<std::string>{"b2", "c3", "a4", "(none)"}));
}

TEST_F(ServerFairnessTest, TheQueriesOfAConnectionThatWentAreDroppedAtOnce) {
    auto leaver = join(kSecondHost);
    auto stayer = join(kSecondHost);
    auto other = join(kFirstHost);
    leaver->send("QUERY\tgone1\nQUERY\tgone2\nQUERY\tgone3\n");
    fence(*leaver);
    stayer->send("QUERY\tkept\n");
    fence(*stayer);
    other->send("QUERY\tother\n");
    fence(*other);
    leaver->reset();
    ASSERT_TRUE(pumpUntil([&] { pump(); }, [&] { return server_.terminalCount() == 2; }));
    EXPECT_EQ(take(3), (std::vector<std::string>{"kept", "other", "(none)"}));
}

// A host of the network is held to its own limit, lower than this machine's: played in a
// network namespace of the test's own, where 10.200.0.2 is one of the machine's addresses but
// not a loopback one. Needs the privilege to make a namespace; skipped without it.
constexpr int kNoNamespace = 77;
constexpr std::uint32_t kNetworkHost = 0x0AC80002u;  // 10.200.0.2

// In the namespace: its loopback device up, with the network host's address beside 127.0.0.1.
bool ownNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    consulta::common::UniqueFd control(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq device{};
    std::strcpy(device.ifr_name, "lo");
    device.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    ifreq alias{};
    std::strcpy(alias.ifr_name, "lo:1");
    auto* address = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(kNetworkHost);
    return ::ioctl(control.get(), SIOCSIFFLAGS, &device) == 0 &&
           ::ioctl(control.get(), SIOCSIFADDR, &alias) == 0;
}

// The child's whole run; its exit status is the outcome (0 held, else what went wrong).
int holdConnectionsFromTheNetworkHost() {
    if (!ownNetwork()) {
        return kNoNamespace;
    }
    ManualClock clock;
    TerminalServer server(clock);
    ServerConfig config;
    config.bindAddress = 0x7F000001u;
    config.port = 0;
    if (!server.start(config)) {
        return 1;
    }
    std::vector<std::unique_ptr<TestTerminal>> terminals;
    for (std::size_t i = 0; i < config.maxPerAddress; ++i) {
        terminals.push_back(std::make_unique<TestTerminal>(server.port(), 0, kNetworkHost));
    }
    if (!pumpUntil([&] { server.pump(); }, [&] { return server.terminalCount() == config.maxPerAddress; })) {
        std::fprintf(stderr, "only %zu of %zu taken in\n", server.terminalCount(), config.maxPerAddress);
        return 2;
    }
    TestTerminal oneTooMany(server.port(), 0, kNetworkHost);
    std::string seen;
    if (!pumpUntil([&] { server.pump(); }, [&] { return oneTooMany.waitClosed(0ms, &seen); }) ||
        seen != "ERROR\ttoo many connections\n") {
        std::fprintf(stderr, "one too many got \"%s\"\n", seen.c_str());
        return 3;
    }
    TestTerminal fromTheMachine(server.port());  // loopback has its own, higher limit
    return pumpUntil([&] { server.pump(); },
                     [&] { return server.terminalCount() == config.maxPerAddress + 1; })
               ? 0
               : 4;
}

TEST(ServerAddressLimitTest, AHostOfTheNetworkHoldsAtMostItsLimitOfConnections) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(holdConnectionsFromTheNetworkHost());
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace) {
        GTEST_SKIP() << "no network namespace of our own (needs CAP_SYS_ADMIN and CAP_NET_ADMIN)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

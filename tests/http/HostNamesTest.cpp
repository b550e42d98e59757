// The Host check both web ports make: the machine's own names and addresses and the shop's,
// any spelling of them, and nothing that only looks like one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "http/HostNames.h"

using namespace consulta::http;

namespace {

TEST(HostNamesTest, OnlyTheMachinesOwnAndTheConfiguredNamesAreAllowed) {
    HostNames hosts({"Precos.Loja", "203.0.113.7", "2001:db8::1"});
    char hostName[256] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
    const auto now = std::chrono::steady_clock::now();
    const struct {
        std::string host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:9103", true},
        {"127.0.0.2:9102", true},
        {"[::1]:9103", true},
        {"[0:0:0:0:0:0:0:1]", true},  // another spelling of ::1
        {"localhost", true},
        {"LocalHost.:9103", true},
        {"localhost:", true},
        {hostName, true},
        {std::string(hostName) + ":9103", true},
        {"precos.loja", true},
        {"PRECOS.LOJA:9103", true},
        {"203.0.113.7:9103", true},  // an address the shop forwards to this machine
        {"[2001:DB8:0::1]:443", true},
        {"evil.example", false},
        {"precos.loja.evil.example", false},
        {"localhost.evil.example", false},
        {"192.0.2.1", false},  // a documentation address no machine here has
        {"127.0.0.1:x", false},
        {"127.0.0.1:123456", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[localhost]", false},
        {"", false},
        {":9103", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.host);
        EXPECT_EQ(hosts.allows(each.host, now), each.allowed);
    }
}

TEST(HostNamesTest, TheInterfacesAddressesAreTheMachines) {
    HostNames hosts;
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (const ifaddrs* each = list; each != nullptr; each = each->ifa_next) {
        if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr, text,
                    sizeof text);
        SCOPED_TRACE(text);
        EXPECT_TRUE(hosts.allows(std::string(text) + ":9103", std::chrono::steady_clock::now()));
    }
    ::freeifaddrs(list);
}

TEST(HostNamesTest, TheHostPartKeepsWhatAnAddressNeeds) {
    EXPECT_EQ(HostNames::hostPart("loja:9103"), "loja");
    EXPECT_EQ(HostNames::hostPart("loja"), "loja");
    EXPECT_EQ(HostNames::hostPart("[::1]:9103"), "[::1]");
    EXPECT_EQ(HostNames::hostPart("[::1"), "");
    EXPECT_EQ(HostNames::hostPart("loja:80/x"), "");
}

}  // namespace

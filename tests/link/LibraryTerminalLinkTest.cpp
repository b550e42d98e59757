// The C++ view over the C exports: this test defines the exports itself, so it can answer
// what the real library never does (a refused stop other than 0, a table with gaps, a count
// past the table, repointed answer texts) and see exactly what the binding passes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/TerminalLink.h"
#include "link/termlink.h"

using namespace consulta::link;

namespace {

struct ScriptedExports {
    std::int32_t startResult = 1;
    std::uint8_t stopResult = 1;
    bool barcodeWaiting = false;
    stAddress from{};
    const char16_t* barcode = nullptr;
    // What bSendProdPrice points the caller's variables to; null leaves them.
    const char16_t* answeredDescription = nullptr;
    const char16_t* answeredPrice = nullptr;
    TTABSOCK table{};
    // The second argument of the last table call, kept to check that the binding passes 1.
    std::int32_t tableArgument = 0;

    std::vector<std::uint32_t> sockets;  // every socket argument, in call order
    std::vector<std::u16string> texts;   // every text argument, in call order
    std::vector<std::int32_t> times;
    std::vector<std::uint32_t> addressesAsked;
    std::u16string addressText;
    // What bGetTermInfo answers for its one socket; 0: no such terminal.
    std::uint32_t infoSocket = 0;
    stTermInfo info{};
};

// Global because the exports are plain C functions with no object through which a test could reach
// them.
ScriptedExports script;

}  // namespace

extern "C" {
void vInitialize(void) {}
uint32_t dll_version(void) {
    return 0x0102030A;
}
int32_t tc_startserver(void) {
    return script.startResult;
}
uint8_t bTerminate(void) {
    return script.stopResult;
}
uint8_t bReceiveBarcode(stAddress* from, const char16_t** barcode) {
    if (!script.barcodeWaiting) {
        return 0;
    }
    *from = script.from;
    *barcode = script.barcode;
    return 1;
}
uint8_t bSendProdPrice(uint32_t socket, const char16_t** description, const char16_t** price) {
    script.sockets.push_back(socket);
    script.texts.emplace_back(*description);
    script.texts.emplace_back(*price);
    if (script.answeredDescription != nullptr) {
        *description = script.answeredDescription;
    }
    if (script.answeredPrice != nullptr) {
        *price = script.answeredPrice;
    }
    return 1;
}
uint8_t bSendProdNotFound(uint32_t socket) {
    script.sockets.push_back(socket);
    return 0;
}
uint8_t bSendDisplayMsg(uint32_t socket, const char16_t* line1, const char16_t* line2, int32_t time) {
    script.sockets.push_back(socket);
    script.texts.emplace_back(line1);
    script.texts.emplace_back(line2);
    script.times.push_back(time);
    return 1;
}
int32_t GetTabConectados(TTABSOCK* table, int32_t one) {
    script.tableArgument = one;
    *table = script.table;
    return script.table.NumSockConec;
}
uint8_t bGetTermInfo(uint32_t socket, stTermInfo* info) {
    script.sockets.push_back(socket);
    if (script.infoSocket == 0 || socket != script.infoSocket) {
        return 0;
    }
    *info = script.info;
    return 1;
}
const char16_t* Inet_NtoA(uint32_t address) {
    script.addressesAsked.push_back(address);
    const std::string text = "host" + std::to_string(address);
    script.addressText.assign(text.begin(), text.end());
    return script.addressText.c_str();
}
}  // extern "C"

namespace {

class LibraryTerminalLinkTest : public ::testing::Test {
protected:
    // A fresh script for each test, as the object is shared by the whole program and would carry
    // settings and records over.
    void SetUp() override { script = ScriptedExports{}; }
    LibraryTerminalLink link;
};

TEST_F(LibraryTerminalLinkTest, StartAndStopOutcomes) {
    // Any value but 0 counts as started, including a negative one.
    const std::pair<std::int32_t, bool> starts[] = {{0, false}, {1, true}, {-1, true}, {7, true}};
    for (const auto& [result, started] : starts) {
        script.startResult = result;
        ASSERT_EQ(link.startServer(), started) << result;
    }
    // Only exactly 1 means stopped.
    const std::pair<std::uint8_t, bool> stops[] = {{0, false}, {1, true}, {2, false}, {255, false}};
    for (const auto& [result, stopped] : stops) {
        script.stopResult = result;
        ASSERT_EQ(link.stopServer(), stopped) << int{result};
    }
}

TEST_F(LibraryTerminalLinkTest, ReceivedQueryIsCopiedOutOfTheRecord) {
    // A 0 from the export must become nullopt, with no record built from the untouched outputs.
    ASSERT_EQ(link.receiveQuery(), std::nullopt);

    script.barcodeWaiting = true;
    const std::u16string ip = u"10.0.0.7";
    // Copies no terminator; the zeros left in the array by the fresh script end the text.
    std::copy(ip.begin(), ip.end(), script.from.Ip);
    script.from.Socket = 65535;
    script.barcode = u"789 ";
    ASSERT_EQ(link.receiveQuery(), (ReceivedQuery{u"10.0.0.7", 65535, u"789 "}));

    // No terminator in the record: the whole array, never past it. A null text: empty.
    std::fill(std::begin(script.from.Ip), std::end(script.from.Ip), u'9');
    script.barcode = nullptr;
    ASSERT_EQ(link.receiveQuery(), (ReceivedQuery{std::u16string(TERMLINK_IP_CHARS, u'9'), 65535, u""}));
}

TEST_F(LibraryTerminalLinkTest, ProductAnswerHoldsTheTextsTheLibraryAnsweredWith) {
    ProductTexts texts{u"CAFE", u"12,9", {}};
    ASSERT_TRUE(link.sendProductPrice(512, texts));
    ASSERT_EQ(texts, (ProductTexts{u"CAFE", u"12,9", {}}));

    script.answeredDescription = u"OUTRO";
    script.answeredPrice = nullptr;
    ASSERT_TRUE(link.sendProductPrice(7, texts));
    ASSERT_EQ(texts, (ProductTexts{u"OUTRO", u"12,9", {}}));
    ASSERT_EQ(script.sockets, (std::vector<std::uint32_t>{512, 7}));
    ASSERT_EQ(script.texts, (std::vector<std::u16string>{u"CAFE", u"12,9", u"CAFE", u"12,9"}));

    // The web terminals' fields ride after the price behind the mark, and come back apart.
    ProductTexts promotional{u"CAFE", u"9,9", u"12,9\t2027-01-05"};
    ASSERT_TRUE(link.sendProductPrice(8, promotional));
    ASSERT_EQ(script.texts.back(), u"9,9\u001E12,9\t2027-01-05");
    ASSERT_EQ(promotional, (ProductTexts{u"OUTRO", u"9,9", u"12,9\t2027-01-05"}));

    ASSERT_FALSE(link.sendProductNotFound(65535));
    ASSERT_EQ(script.sockets.back(), 65535u);
}

TEST_F(LibraryTerminalLinkTest, DisplayMessageTextsArriveTerminated) {
    const std::u16string both = u"LINHA1LINHA2";
    // The view ends in the middle of a longer string with no terminator there. Handing its pointer
    // straight to the export would deliver LINHA1LINHA2, so the binding needs a terminated copy.
    ASSERT_TRUE(link.sendDisplayMessage(65535, std::u16string_view(both).substr(0, 6), u"", -3));
    ASSERT_EQ(script.texts, (std::vector<std::u16string>{u"LINHA1", u""}));
    ASSERT_EQ(script.sockets, std::vector<std::uint32_t>{65535});
    ASSERT_EQ(script.times, std::vector<std::int32_t>{-3});
}

TEST_F(LibraryTerminalLinkTest, ConnectedTerminalsSkipEmptySlotsAndStopAtTheCount) {
    TTABSOCK& table = script.table;
    table.TabIP[0] = 1;
    table.TabSock[0] = 512;
    table.TabSock[1] = 99;  // a socket without an address: not a terminal
    table.TabIP[2] = 2;
    table.TabSock[2] = -7;
    table.TabIP[3] = 3;
    table.TabSock[3] = 70000;
    table.TabIP[5] = 5;  // beyond the count
    table.TabSock[5] = 5;
    // The count covers slots 0 to 3, gaps included. Slot 1 has no address and is skipped, slot 5
    // lies past the count, and three terminals remain. Odd socket values such as -7 and 70000 pass
    // through unchanged.
    table.NumSockConec = 4;
    ASSERT_EQ(link.connectedTerminals(),
              (std::vector<ConnectedTerminal>{{u"host1", 512}, {u"host2", -7}, {u"host3", 70000}}));
    ASSERT_EQ(script.tableArgument, 1);
    // The address text is asked for listed terminals only, in slot order.
    ASSERT_EQ(script.addressesAsked, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST_F(LibraryTerminalLinkTest, ConnectedTerminalsWithACountOutsideTheTable) {
    // Fills every slot, so the size of the result shows exactly how many were read.
    for (int slot = 0; slot < TERMLINK_MAX_TERMINALS; ++slot) {
        script.table.TabIP[slot] = 7;
        script.table.TabSock[slot] = slot + 1;
    }
    // The count is held between 0 and the table's size: -5 lists none, and 5000 lists 1024 without
    // reading past the arrays.
    const std::pair<int, std::size_t> cases[] = {{0, 0}, {-5, 0}, {1024, 1024}, {5000, 1024}};
    for (const auto& [count, listed] : cases) {
        script.table.NumSockConec = count;
        ASSERT_EQ(link.connectedTerminals().size(), listed) << count;
    }
}

TEST_F(LibraryTerminalLinkTest, TerminalDetailsTellTheKindAndAgeOfAConnectedTerminalOnly) {
    script.infoSocket = 40000;
    script.info = stTermInfo{1, 93};
    ASSERT_EQ(link.terminalDetails(40000),
              (TerminalDetails{TerminalDetails::Kind::Web, std::chrono::seconds(93)}));
    script.info = stTermInfo{0, 0};
    ASSERT_EQ(link.terminalDetails(40000),
              (TerminalDetails{TerminalDetails::Kind::Tcp, std::chrono::seconds(0)}));
    ASSERT_EQ(link.terminalDetails(7), std::nullopt);
    ASSERT_EQ(script.sockets, (std::vector<std::uint32_t>{40000, 40000, 7}));
}

}  // namespace

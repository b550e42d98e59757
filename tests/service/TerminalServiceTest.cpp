#include "service/TerminalService.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "catalogue/ProductTable.h"
#include "common/Errors.h"
#include "service/IntegerText.h"
#include "tests/support/ErrorMessage.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/RegionalFixtures.h"
#include "tests/support/ScriptedTerminalLink.h"

#include <chrono>

using namespace consulta::catalogue;
using consulta::common::ConversionError;
using namespace consulta::link;
using namespace consulta::service;
using namespace consulta::testing;

namespace {

constexpr std::uint32_t kIp7 = 0x0A000007;  // 10.0.0.7
constexpr std::uint32_t kIp8 = 0x0A000008;
constexpr std::uint32_t kIp9 = 0x0A000009;

class TerminalServiceTest : public ::testing::Test {
protected:
    // Tests refer to these records by position, 0 to 3, so their order matters: 7891000100103 is
    // row 1, for example. Row 2 has an empty description and row 3 has a '|' inside its
    // description and a zero price, which exercise the edges of the log format.
    void SetUp() override {
        ProductData data;
        data.append({rowstate::kInserted, "789", "CAFE", 12.9});
        data.append({rowstate::kInserted, "7891000100103", "ACUCAR 1KG", 3.5});
        data.append({rowstate::kInserted, "555", "", 10});
        data.append({rowstate::kInserted, "556", "A|B", 0});
        table.open(std::move(data));
    }

    std::vector<std::u16string> logLines() const { return doc.lines(); }

    // Members are constructed in this order and destroyed in reverse. The log needs the document,
    // and the service works on all the other parts, so it has to stay last.
    ScriptedTerminalLink link;
    ProductTable table{brazilianSettings()};
    StringLogDocument doc;
    ActivityLog log{doc};
    FakeIndicators indicators;
    FakeTerminalList terminals;
    FakeTimer queryTimer;
    FakeTimer refreshTimer;
    RecordingBoxes boxes;
    FakeMessageForm form;
    TerminalService service{
        ServicePorts{link, table, log, indicators, terminals, queryTimer, refreshTimer, boxes, form}};
};

// --- Link start-up and start/stop -------------------------------------------------------------

TEST_F(TerminalServiceTest, StartUpLogsTheVersionAndShowsStopped) {
    const std::pair<std::uint32_t, std::u16string> cases[] = {
        {0x0102030A, u"Versão da DLL: 01.02.03.0A"},
        {0x00000000, u"Versão da DLL: 00.00.00.00"},
        {0xFFFFFFFF, u"Versão da DLL: FF.FF.FF.FF"},
    };
    for (const auto& [version, line] : cases) {
        doc.clearAll();
        // The same link serves all three rounds, so its call record is emptied to let the exact
        // comparison below cover one initializeLink only.
        link.calls.clear();
        link.versionResult = version;
        service.initializeLink();
        ASSERT_EQ(logLines(), std::vector<std::u16string>{line});
        // The link is initialized before its version is asked for, and the version is asked for
        // four times, as many as there are bytes in the line.
        ASSERT_EQ(link.calls,
                  (std::vector<std::string>{"initialize", "version", "version", "version", "version"}));
    }
    ASSERT_EQ(indicators.colour, kStoppedColour);
    ASSERT_FALSE(indicators.messagesEnabled);
}

TEST_F(TerminalServiceTest, StartAndStopFollowTheCaption) {
    // A leftover entry makes the emptying of the list on a start visible.
    terminals.entries = {u"old:1"};
    service.toggleService();
    ASSERT_EQ(indicators.caption, u"Parar");
    ASSERT_EQ(indicators.colour, kRunningColour);
    ASSERT_TRUE(indicators.messagesEnabled);
    ASSERT_TRUE(terminals.entries.empty());
    ASSERT_TRUE(queryTimer.enabled && refreshTimer.enabled);

    terminals.entries = {u"10.0.0.7:5"};
    service.toggleService();
    ASSERT_EQ(indicators.caption, u"Iniciar");
    ASSERT_EQ(indicators.colour, kStoppedColour);
    ASSERT_FALSE(indicators.messagesEnabled);
    ASSERT_FALSE(queryTimer.enabled || refreshTimer.enabled);
    ASSERT_EQ(terminals.entries.size(), 1u);  // the list keeps its last terminals after a stop

    ASSERT_EQ(logLines(), (std::vector<std::u16string>{u"Servidor inicializado com sucesso.",
                                                       u"Servidor interrompido."}));
    ASSERT_EQ(link.callCount("startServer"), 1);
    ASSERT_EQ(link.callCount("stopServer"), 1);
    ASSERT_TRUE(boxes.messages.empty());
}

// The caption shows the state and never decides it: whatever the window shows, the first click
// starts and the next one stops.
TEST_F(TerminalServiceTest, TheServiceKnowsWhetherItRunsWhateverTheCaptionSays) {
    indicators.caption = u"Parar";
    service.toggleService();
    ASSERT_TRUE(service.running());
    ASSERT_EQ(link.callCount("startServer"), 1);
    indicators.caption = u"Iniciar";
    service.toggleService();
    ASSERT_FALSE(service.running());
    ASSERT_EQ(link.callCount("stopServer"), 1);
    ASSERT_EQ(indicators.caption, kStoppedCaption);
}

TEST_F(TerminalServiceTest, FailedStartStaysStopped) {
    link.startResult = false;
    service.toggleService();
    ASSERT_EQ(logLines(), std::vector<std::u16string>{u"Erro inicializando servidor."});
    ASSERT_EQ(boxes.messages, std::vector<std::u16string>{u"Erro inicializando servidor."});
    ASSERT_EQ(indicators.caption, u"Iniciar");
    ASSERT_FALSE(service.running());
    ASSERT_FALSE(queryTimer.enabled || refreshTimer.enabled);
}

TEST_F(TerminalServiceTest, FailedStopSaysSoAndKeepsRunning) {
    service.toggleService();
    link.stopResult = false;
    // Queries go on being answered while the box is open.
    link.queueBarcode(u"10.0.0.7", 512, u"789");
    boxes.whileOpen = [&] { service.answerNextQuery(); };
    service.toggleService();

    ASSERT_EQ(boxes.messages, std::vector<std::u16string>{u"Erro interrompendo servidor."});
    ASSERT_EQ(logLines(), (std::vector<std::u16string>{u"Servidor inicializado com sucesso.",
                                                       u"Erro interrompendo servidor.",
                                                       u"10.0.0.7:512 -> 789|CAFE|12,9"}));
    ASSERT_EQ(indicators.caption, u"Parar");
    ASSERT_TRUE(service.running());
    ASSERT_EQ(indicators.colour, kRunningColour);
    ASSERT_TRUE(queryTimer.enabled && refreshTimer.enabled);
    ASSERT_EQ(queryTimer.starts, 1);  // not restarted

    service.toggleService();
    ASSERT_EQ(link.callCount("stopServer"), 2);
    ASSERT_EQ(link.callCount("startServer"), 1);
}

// Another control than the button (the web console) takes the same path; a refusal reaches the
// log and comes back to it, and no box opens at the window for what the operator did not do.
TEST_F(TerminalServiceTest, ARefusalShownToTheCallerOpensNoBox) {
    using Shown = TerminalService::RefusalShown;
    link.startResult = false;
    EXPECT_EQ(service.toggleService(Shown::ToCaller), u"Erro inicializando servidor.");
    link.startResult = true;
    EXPECT_EQ(service.toggleService(Shown::ToCaller), u"");
    ASSERT_TRUE(service.running());
    link.stopResult = false;
    EXPECT_EQ(service.toggleService(Shown::ToCaller), u"Erro interrompendo servidor.");
    EXPECT_TRUE(boxes.messages.empty());
    EXPECT_EQ(indicators.caption, u"Parar");
    EXPECT_EQ(logLines(), (std::vector<std::u16string>{u"Erro inicializando servidor.",
                                                       u"Servidor inicializado com sucesso.",
                                                       u"Erro interrompendo servidor."}));
}

// What the record hears, a listener hears too, until it is removed.
TEST_F(TerminalServiceTest, ListenersHearTheServicesReports) {
    struct Heard final : ShopEvents {
        std::vector<std::string> events;
        void serviceStarted() override { events.push_back("started"); }
        void serviceStopped() override { events.push_back("stopped"); }
        void queryAnswered(const AnsweredQuery& query) override {
            events.push_back("query " + std::to_string(query.socket) +
                             (query.found ? " found" : " not found"));
        }
        void terminalsListed(std::span<const ListedTerminal> listed) override {
            events.push_back("listed " + std::to_string(listed.size()));
        }
        void messageSent(const SentMessage& message) override {
            events.push_back("message " + std::to_string(message.socket));
        }
    };
    Heard record;
    Heard listener;
    service.setEvents(record);
    service.addListener(listener);
    service.toggleService();
    link.connect(kIp7, 512);
    service.refreshTerminals();
    link.queueBarcode(u"10.0.0.7", 512, u"789");
    link.queueBarcode(u"10.0.0.7", 512, u"000");
    service.answerWaitingQueries();
    service.answerWaitingQueries();
    service.sendMessageTo({u"10.0.0.7", 512}, u"OLA", u"", 3);
    service.removeListener(listener);
    service.toggleService();
    const std::vector<std::string> expected{"started", "listed 1", "query 512 found", "query 512 not found",
                                            "message 512"};
    EXPECT_EQ(listener.events, expected);
    std::vector<std::string> all = expected;
    all.push_back("stopped");
    EXPECT_EQ(record.events, all);
    EXPECT_EQ(link.displayMessages,
              (std::vector<ScriptedTerminalLink::DisplayMessage>{{512, u"OLA", u"", 3}}));
    EXPECT_EQ(logLines().at(3), u"10.0.0.7:512 -> Mensagem enviada ao Terminal");
}

// --- Barcode query cycle ------------------------------------------------------------------------

TEST_F(TerminalServiceTest, AnswersFoundAndNotFoundInArrivalOrder) {
    link.queueBarcode(u"10.0.0.7", 512, u"789");
    link.queueBarcode(u"10.0.0.8", 65535, u"000");
    link.queueBarcode(u"10.0.0.9", 0, u"555");
    link.queueBarcode(u"10.0.0.9", 0, u"556");
    // Five ticks meet four queued queries: each tick answers one, and the last finds nothing and
    // must leave no trace.
    for (int tick = 0; tick < 5; ++tick) {
        service.answerNextQuery();
    }
    // The log line joins barcode, description and price with '|' and does not escape a '|' in the
    // data, so A|B appears as it is. An empty description leaves two bars side by side, as in
    // 555||10.
    ASSERT_EQ(logLines(),
              (std::vector<std::u16string>{u"10.0.0.7:512 -> 789|CAFE|12,9",
                                           u"10.0.0.8:65535 -> 000|PRODUTO NAO ENCONTRADO",
                                           u"10.0.0.9:0 -> 555||10", u"10.0.0.9:0 -> 556|A|B|0"}));
    using Answer = ScriptedTerminalLink::ProductAnswer;
    // Prices reach the link as text with a decimal comma and no padding: 12.9 is sent as 12,9, 10
    // as 10 and 0 as 0.
    ASSERT_EQ(link.productAnswers,
              (std::vector<Answer>{{512, u"CAFE", u"12,9"}, {0, u"", u"10"}, {0, u"A|B", u"0"}}));
    ASSERT_EQ(link.notFoundAnswers, std::vector<std::uint16_t>{65535});
}

TEST_F(TerminalServiceTest, WeighedLabelsAnswerTheirTotalAndAWrongCheckDigitIsLogged) {
    service.setLabelLayouts(LabelLayouts::parse("2CCCCPPPPPPPD"));
    table.moveTo(2);
    link.queueBarcode(u"10.0.0.7", 7, u"2078900002842");  // item 0789 for R$ 2,84: "789" is CAFE
    link.queueBarcode(u"10.0.0.7", 7, u"2078900002843");
    service.answerNextQuery();
    service.answerNextQuery();
    ASSERT_EQ(logLines(),
              (std::vector<std::u16string>{
                  u"10.0.0.7:7 -> 2078900002842|CAFE|2,84",
                  u"10.0.0.7:7 -> 2078900002843|PRODUTO NAO ENCONTRADO",
                  u"Etiqueta de balança 2078900002843 (2CCCCPPPPPPPD): dígito verificador 3, o certo é 2.",
              }));
    using Answer = ScriptedTerminalLink::ProductAnswer;
    ASSERT_EQ(link.productAnswers, (std::vector<Answer>{{7, u"CAFE", u"2,84"}}));
    ASSERT_EQ(link.notFoundAnswers, std::vector<std::uint16_t>{7});
    ASSERT_EQ(table.currentRow(), 0u);
}

// A link that answers with other texts than it was given.
class ReplacingLink : public ScriptedTerminalLink {
public:
    // The base class records the texts first, so productAnswers keeps the price the service passed
    // in, while the caller gets 9,99 back through the reference.
    bool sendProductPrice(std::uint16_t socket, ProductTexts& texts) override {
        ScriptedTerminalLink::sendProductPrice(socket, texts);
        texts.price = u"9,99";
        return true;
    }
};

TEST_F(TerminalServiceTest, FoundLineShowsTheTextsTheLinkAnsweredWith) {
    ReplacingLink replacing;
    // The fixture's own service is tied to the plain link, so a second one is built on the
    // replacing link and shares the remaining parts.
    TerminalService withReplacing{
        ServicePorts{replacing, table, log, indicators, terminals, queryTimer, refreshTimer, boxes, form}};
    replacing.queueBarcode(u"10.0.0.7", 512, u"789");
    withReplacing.answerNextQuery();
    ASSERT_EQ(logLines(), std::vector<std::u16string>{u"10.0.0.7:512 -> 789|CAFE|9,99"});
    // Sent and logged prices differ on purpose here: 12,9 went in, and the log shows the 9,99 that
    // came back.
    ASSERT_EQ(replacing.productAnswers,
              (std::vector<ScriptedTerminalLink::ProductAnswer>{{512, u"CAFE", u"12,9"}}));
}

TEST_F(TerminalServiceTest, EmptyPollChangesNothing) {
    // Starting away from the first row means that a lookup made for an empty poll could show as a
    // moved record.
    table.moveTo(2);
    service.answerNextQuery();
    ASSERT_TRUE(doc.text.empty());
    ASSERT_EQ(link.calls, std::vector<std::string>{"receiveQuery"});
    ASSERT_EQ(table.currentRow(), 2u);
}

TEST_F(TerminalServiceTest, BarcodeIsLookedUpExactlyAsReceived) {
    table.moveTo(3);
    // Row 0 holds 789 without the trailing blank, so this barcode is found only if something trims
    // it. The empty barcode after it must not match a record either.
    link.queueBarcode(u"10.0.0.7", 1, u"789 ");
    link.queueBarcode(u"10.0.0.7", 1, u"");
    service.answerNextQuery();
    service.answerNextQuery();
    ASSERT_EQ(logLines(), (std::vector<std::u16string>{u"10.0.0.7:1 -> 789 |PRODUTO NAO ENCONTRADO",
                                                       u"10.0.0.7:1 -> |PRODUTO NAO ENCONTRADO"}));
    ASSERT_EQ(table.currentRow(), 3u);  // not found leaves the current record alone
}

TEST_F(TerminalServiceTest, FoundQueryMovesTheCurrentRecord) {
    link.queueBarcode(u"10.0.0.7", 1, u"7891000100103");
    service.answerNextQuery();
    ASSERT_EQ(table.currentRow(), 1u);
}

TEST_F(TerminalServiceTest, FailingFindSendsNothingAndLogsNothing) {
    table.moveTo(1);
    // The record is being edited, and the flush set below raises an error during the lookup
    // because 1,2,3 is not a number. The exception leaves answerNextQuery before an answer or a
    // log line is made, and the table stays in its edit state.
    table.edit();
    // The product page would put the operator's price text into the record here.
    table.setPendingEditFlush([&] { table.setFieldText(ProductField::Price, u"1,2,3"); });
    link.queueBarcode(u"10.0.0.7", 1, u"789");
    ASSERT_EQ(errorMessage<ConversionError>([&] { service.answerNextQuery(); }),
              "'1,2,3' is not a valid floating point value for field 'Preco'");
    ASSERT_TRUE(link.productAnswers.empty() && link.notFoundAnswers.empty());
    ASSERT_TRUE(doc.text.empty());
    ASSERT_TRUE(link.pending.empty());  // taken from the link, never fetched again
    ASSERT_EQ(table.state(), TableState::Edit);
}

// --- How much one tick takes ---------------------------------------------------------------------

// The log lines and the link's polls of each tick, five barcodes waiting, for each limit: a
// tick never takes from the link a query it will not answer.
TEST_F(TerminalServiceTest, TickTakesUpToItsLimitInArrivalOrder) {
    struct Case {
        int queriesPerTick;
        std::vector<std::size_t> answeredPerTick;
        std::vector<int> pollsPerTick;
    };
    const Case cases[] = {
        {1, {1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1}},
        {3, {3, 2, 0}, {3, 3, 1}},
        {5, {5, 0}, {5, 1}},
        {8, {5, 0}, {6, 1}},
    };
    const std::vector<std::u16string> arrival = {
        u"10.0.0.7:1 -> 789|CAFE|12,9", u"10.0.0.8:2 -> 000|PRODUTO NAO ENCONTRADO", u"10.0.0.7:1 -> 555||10",
        u"10.0.0.9:3 -> 556|A|B|0", u"10.0.0.8:2 -> 789|CAFE|12,9"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queriesPerTick);
        doc.clearAll();
        link.queueBarcode(u"10.0.0.7", 1, u"789");
        link.queueBarcode(u"10.0.0.8", 2, u"000");
        link.queueBarcode(u"10.0.0.7", 1, u"555");
        link.queueBarcode(u"10.0.0.9", 3, u"556");
        link.queueBarcode(u"10.0.0.8", 2, u"789");
        QueryCycleLimits limits;
        limits.queriesPerTick = c.queriesPerTick;
        service.setQueryCycleLimits(limits);
        std::vector<std::size_t> answered;
        std::vector<int> polls;
        for (std::size_t tick = 0; tick < c.answeredPerTick.size(); ++tick) {
            const std::size_t linesBefore = logLines().size();
            const int pollsBefore = link.callCount("receiveQuery");
            service.answerWaitingQueries();
            answered.push_back(logLines().size() - linesBefore);
            polls.push_back(link.callCount("receiveQuery") - pollsBefore);
        }
        ASSERT_EQ(answered, c.answeredPerTick);
        ASSERT_EQ(polls, c.pollsPerTick);
        ASSERT_EQ(logLines(), arrival);
    }
}

// A link whose every answer takes 8 ms of a clock the test owns.
class SlowLink : public ScriptedTerminalLink {
public:
    QueryCycleLimits::Clock::time_point now{};
    bool sendProductNotFound(std::uint16_t socket) override {
        now += std::chrono::milliseconds(8);
        return ScriptedTerminalLink::sendProductNotFound(socket);
    }
};

TEST_F(TerminalServiceTest, TickStopsOnceItsBudgetIsSpent) {
    SlowLink slow;
    TerminalService withSlowLink{
        ServicePorts{slow, table, log, indicators, terminals, queryTimer, refreshTimer, boxes, form}};
    withSlowLink.setQueryCycleLimits({100, std::chrono::milliseconds(20), [&] { return slow.now; }});
    for (int i = 0; i < 10; ++i) {
        slow.queueBarcode(u"10.0.0.7", 1, u"000");
    }
    // 8, 16, then 24 ms: the third answer passes the budget and ends the tick.
    std::vector<std::size_t> waitingAfterEachTick;
    for (int tick = 0; tick < 4; ++tick) {
        withSlowLink.answerWaitingQueries();
        waitingAfterEachTick.push_back(slow.pending.size());
    }
    ASSERT_EQ(waitingAfterEachTick, (std::vector<std::size_t>{7, 4, 1, 0}));
    ASSERT_EQ(slow.notFoundAnswers.size(), 10u);
}

// Each answer counts once, in the first bucket its time fits: 8 ms for a not-found answer on
// the slow link, nothing for a found one (its clock moves only on a not-found answer).
TEST_F(TerminalServiceTest, AnswersAreCountedWithTheirTimes) {
    SlowLink slow;
    TerminalService counted{
        ServicePorts{slow, table, log, indicators, terminals, queryTimer, refreshTimer, boxes, form}};
    counted.setQueryCycleLimits({100, std::chrono::seconds(1), [&] { return slow.now; }});
    for (const char16_t* barcode : {u"000", u"789", u"001", u"555"}) {
        slow.queueBarcode(u"10.0.0.7", 1, barcode);
    }
    counted.answerWaitingQueries();
    const AnswerStatistics& statistics = counted.answerStatistics();
    EXPECT_EQ(statistics.answers(), 4U);
    EXPECT_EQ(statistics.notFound(), 2U);
    EXPECT_DOUBLE_EQ(statistics.totalSeconds(), 0.016);
    std::vector<std::uint64_t> atMost;
    for (std::size_t bound = 0; bound < AnswerStatistics::kBucketBounds.size(); ++bound) {
        atMost.push_back(statistics.atMost(bound));
    }
    // Up to 0.1 ms .. 5 ms: the two instant ones; from 10 ms on: all four.
    EXPECT_EQ(atMost, (std::vector<std::uint64_t>{2, 2, 2, 2, 2, 2, 4, 4, 4, 4}));
}

TEST_F(TerminalServiceTest, FailingQueryEndsTheTickAndThoseBehindItWait) {
    service.setQueryCycleLimits(
        {5, std::chrono::milliseconds(20), [] { return QueryCycleLimits::Clock::now(); }});
    table.moveTo(1);
    table.edit();
    table.setPendingEditFlush([&] { table.setFieldText(ProductField::Price, u"1,2,3"); });
    link.queueBarcode(u"10.0.0.7", 1, u"789");
    link.queueBarcode(u"10.0.0.8", 2, u"000");
    link.queueBarcode(u"10.0.0.9", 3, u"555");
    ASSERT_EQ(errorMessage<ConversionError>([&] { service.answerWaitingQueries(); }),
              "'1,2,3' is not a valid floating point value for field 'Preco'");
    ASSERT_TRUE(doc.text.empty());
    ASSERT_EQ(link.pending.size(), 2u);  // the failed one is gone, the two behind it wait

    table.cancel();
    service.answerWaitingQueries();
    ASSERT_EQ(logLines(), (std::vector<std::u16string>{u"10.0.0.8:2 -> 000|PRODUTO NAO ENCONTRADO",
                                                       u"10.0.0.9:3 -> 555||10"}));
}

TEST(QueryCycleLimitsTest, QueriesPerTickFromTheEnvironment) {
    const std::pair<const char*, int> cases[] = {
        {nullptr, 1}, {"", 1}, {"200", 200}, {"1000", 1000}, {"1001", 1}, {"0", 1}, {"ten", 1},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text == nullptr ? "unset" : text);
        if (text == nullptr) {
            ::unsetenv(QueryCycleLimits::kQueriesPerTickVariable);
        } else {
            ::setenv(QueryCycleLimits::kQueriesPerTickVariable, text, 1);
        }
        ASSERT_EQ(QueryCycleLimits::fromEnvironment().queriesPerTick, expected);
    }
    ::unsetenv(QueryCycleLimits::kQueriesPerTickVariable);
}

// --- Connected terminals ------------------------------------------------------------------------

TEST_F(TerminalServiceTest, RefreshListsTheTerminalsInTheLinksOrder) {
    // Sockets are listed as the signed numbers the link reports. Neither -7 nor 70000 fits sixteen
    // bits, and both still appear unchanged.
    link.connect(kIp7, 512);
    link.connect(kIp8, -7);
    link.connect(kIp9, 70000);
    service.refreshTerminals();
    ASSERT_EQ(terminals.entries,
              (std::vector<std::u16string>{u"10.0.0.7:512", u"10.0.0.8:-7", u"10.0.0.9:70000"}));
    ASSERT_EQ(terminals.selected, -1);
    ASSERT_EQ(service.selectedSocket(), std::nullopt);

    link.connected.clear();
    service.refreshTerminals();
    ASSERT_TRUE(terminals.entries.empty());
}

// Nothing picked is one state: no socket number a terminal may carry stands for it, so a
// refresh never selects a terminal the operator did not pick.
TEST_F(TerminalServiceTest, NothingPickedSelectsNoEntryWhateverItsSocket) {
    service.resetSelection();
    // Sockets 0 and -1 are the numbers most easily mistaken for "nothing picked", so they are
    // connected before the first refresh.
    link.connect(kIp7, 0);
    link.connect(kIp8, -1);
    link.connect(kIp9, 12);
    service.refreshTerminals();
    ASSERT_EQ(terminals.selected, -1);
    ASSERT_EQ(service.selectedSocket(), std::nullopt);

    terminals.selected = 2;
    service.pickTerminal();
    link.disconnect(12);  // the picked terminal leaves
    // The first refresh drops the pick because socket 12 is gone. The second shows that the
    // dropped pick has not turned into a number that matches the terminals on socket 0 or -1.
    service.refreshTerminals();
    service.refreshTerminals();
    ASSERT_EQ(terminals.selected, -1);
    ASSERT_EQ(service.selectedSocket(), std::nullopt);
}

TEST_F(TerminalServiceTest, PickSurvivesRefreshesUntilTheTerminalLeaves) {
    link.connect(kIp7, 10);
    link.connect(kIp8, 11);
    link.connect(kIp9, 12);
    service.refreshTerminals();
    terminals.selected = 1;
    service.pickTerminal();
    ASSERT_EQ(service.selectedSocket(), 11);
    // Clearing FakeTerminalList also resets its selection to -1, so position 1 holds through each
    // round only if the service finds the picked socket again and selects it.
    for (int refresh = 0; refresh < 3; ++refresh) {
        service.refreshTerminals();
        ASSERT_EQ(terminals.selected, 1);
    }
    link.disconnect(11);
    service.refreshTerminals();
    ASSERT_EQ(terminals.selected, -1);
    ASSERT_EQ(service.selectedSocket(), std::nullopt);
    link.connect(kIp8, 11);  // and comes back: not picked again
    service.refreshTerminals();
    ASSERT_EQ(terminals.selected, -1);
}

TEST_F(TerminalServiceTest, RefreshSelectsTheFirstEntryWithThePickedSocket) {
    link.connect(kIp7, 10);
    link.connect(kIp8, 20);
    link.connect(kIp9, 20);
    service.refreshTerminals();
    // Positions 1 and 2 share socket 20, and a pick is remembered by its socket rather than its
    // position. After picking position 2, the refresh therefore lands on position 1, the first
    // match.
    terminals.selected = 2;
    service.pickTerminal();
    ASSERT_EQ(service.selectedSocket(), 20);
    service.refreshTerminals();
    ASSERT_EQ(terminals.selected, 1);
}

TEST_F(TerminalServiceTest, PickWithoutASelectionChangesNothing) {
    link.connect(kIp7, 10);
    service.refreshTerminals();
    terminals.selected = 0;
    service.pickTerminal();
    // Position -1 means no entry is selected; picking then keeps the earlier pick, socket 10,
    // instead of clearing it.
    terminals.selected = -1;
    service.pickTerminal();
    ASSERT_EQ(service.selectedSocket(), 10);
}

TEST_F(TerminalServiceTest, PickStillWorksAfterAStop) {
    service.toggleService();
    link.connect(kIp7, 10);
    link.connect(kIp8, 11);
    // The refresh has to come after the start, which empties the list. The stop then leaves both
    // entries in place, so position 1 can still be picked.
    service.refreshTerminals();
    service.toggleService();
    terminals.selected = 1;
    service.pickTerminal();
    ASSERT_EQ(service.selectedSocket(), 11);
    ASSERT_EQ(terminals.entries.size(), 2u);
}

TEST_F(TerminalServiceTest, ListThatCannotTakeAnEntryStopsTheRefresh) {
    link.connect(kIp7, 10);
    link.connect(kIp8, 11);
    link.connect(kIp9, 12);
    service.refreshTerminals();
    terminals.selected = 0;
    service.pickTerminal();
    // Three terminals meet a list with room for two, so the third append throws partway through
    // the refresh. The two entries added so far remain and nothing is selected, yet the service
    // still remembers socket 10, which lets the next full refresh select position 0 again.
    terminals.capacity = 2;
    ASSERT_EQ(errorMessage<ListError>([&] { service.refreshTerminals(); }), "Unable to insert a line");
    ASSERT_EQ(terminals.entries.size(), 2u);
    ASSERT_EQ(terminals.selected, -1);
    ASSERT_EQ(service.selectedSocket(), 10);
    terminals.capacity = 10;
    service.refreshTerminals();  // the next refresh starts afresh
    ASSERT_EQ(terminals.selected, 0);
}

// --- Instant messages ---------------------------------------------------------------------------

TEST_F(TerminalServiceTest, MessageWithoutASelectedTerminal) {
    // Without a selection the operator gets only a box: nothing is sent and nothing is logged.
    service.sendMessage();
    ASSERT_EQ(boxes.messages, std::vector<std::u16string>{u"Selecione um Terminal"});
    ASSERT_TRUE(link.displayMessages.empty());
    ASSERT_TRUE(doc.text.empty());
}

TEST_F(TerminalServiceTest, MessageGoesToThePickedTerminalsSocketInSixteenBits) {
    // The socket is reduced to its low sixteen bits for sending, and the log shows the reduced
    // number: -1 becomes 65535 and 65536 becomes 0. The address ::1 contains colons itself, so it
    // would come out wrong if it were cut from the entry text at the first colon.
    const std::tuple<ConnectedTerminal, std::uint16_t, std::u16string> cases[] = {
        {{u"10.0.0.7", 512}, 512, u"10.0.0.7:512 -> Mensagem enviada ao Terminal"},
        {{u"10.0.0.7", -1}, 65535, u"10.0.0.7:65535 -> Mensagem enviada ao Terminal"},
        {{u"10.0.0.7", 65536}, 0, u"10.0.0.7:0 -> Mensagem enviada ao Terminal"},
        {{u"::1", 7}, 7, u"::1:7 -> Mensagem enviada ao Terminal"},
    };
    for (const auto& [terminal, socket, line] : cases) {
        doc.clearAll();
        link.displayMessages.clear();
        link.connected = {terminal};
        // The refresh must come before the pick, because it gives the service the terminals that
        // the selected position refers to.
        service.refreshTerminals();
        terminals.selected = 0;
        service.pickTerminal();
        service.sendMessage();
        ASSERT_EQ(
            link.displayMessages,
            (std::vector<ScriptedTerminalLink::DisplayMessage>{{socket, u"RADOD ", u"DUVIDAVUROZ", 4}}));
        ASSERT_EQ(logLines(), std::vector<std::u16string>{line});
    }
}

// What the service holds decides, not a text read back from the list.
TEST_F(TerminalServiceTest, MessageIgnoresWhatTheEntryTextSays) {
    link.connect(kIp7, 512);
    service.refreshTerminals();
    terminals.selected = 0;
    service.pickTerminal();
    // Only the displayed text changes. The message must still go to socket 512, and the log must
    // still name 10.0.0.7.
    terminals.entries[0] = u"10.9.9.9:77";
    service.sendMessage();
    ASSERT_EQ(link.displayMessages.at(0).socket, 512);
    ASSERT_EQ(logLines(), std::vector<std::u16string>{u"10.0.0.7:512 -> Mensagem enviada ao Terminal"});
}

TEST_F(TerminalServiceTest, MessageAfterAStartWithTheListEmptied) {
    link.connect(kIp7, 512);
    service.refreshTerminals();
    terminals.selected = 0;
    service.pickTerminal();
    // Starting the service empties the list and with it the selection, so the pick made just
    // before is not enough to send a message.
    service.toggleService();
    service.sendMessage();
    ASSERT_EQ(boxes.messages, std::vector<std::u16string>{u"Selecione um Terminal"});
    ASSERT_TRUE(link.displayMessages.empty());
}

// Starts each test with one terminal on socket 1 listed and picked, ready for sendMessage.
class SelectedTerminalTest : public TerminalServiceTest {
protected:
    void SetUp() override {
        // This override replaces the base SetUp, so it must call it; otherwise the product table
        // would never be opened.
        TerminalServiceTest::SetUp();
        link.connect(kIp7, 1);
        service.refreshTerminals();
        terminals.selected = 0;
        service.pickTerminal();
    }
};

TEST_F(SelectedTerminalTest, MessageTimeAndLinesAsTyped) {
    form.first = u"";
    form.second = u"";
    // The time follows the integer text rules, so leading blanks and hex forms are accepted: $A is
    // sent as 10. Zero and negative times go out as they are, without being limited to a range.
    const std::pair<std::u16string, std::int32_t> times[] = {
        {u" 4", 4}, {u"$A", 10}, {u"0x10", 16}, {u"0", 0}, {u"-3", -3}};
    for (const auto& [text, time] : times) {
        form.time = text;
        service.sendMessage();
        // Messages pile up on the link during the loop, so the newest one is compared.
        ASSERT_EQ(link.displayMessages.back(), (ScriptedTerminalLink::DisplayMessage{1, u"", u"", time}));
    }
}

TEST_F(SelectedTerminalTest, MessageTimeThatDoesNotConvertSendsNothing) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", "'''' is not a valid integer value"},
        {u"4 ", "''4 '' is not a valid integer value"},
    };
    for (const auto& [text, message] : cases) {
        // The time is converted before anything goes out, so a refused text leaves neither a
        // message nor a log line, and the terminal stays selected.
        form.time = text;
        ASSERT_EQ(errorMessage<ConversionError>([&] { service.sendMessage(); }), message);
    }
    ASSERT_TRUE(link.displayMessages.empty());
    ASSERT_TRUE(doc.text.empty());
    ASSERT_EQ(terminals.selected, 0);
}

// --- What the service reports to the shop's record ----------------------------------------------

class RecordingEvents final : public consulta::service::ShopEvents {
public:
    void serviceStarted() override { seen.push_back(u"started"); }
    void serviceStopped() override { seen.push_back(u"stopped"); }
    void queryAnswered(const consulta::service::AnsweredQuery& q) override {
        seen.push_back(u"answer " + std::u16string(q.address) + u":" + integertext::decimal(q.socket) +
                       u" [" + std::u16string(q.barcode) + u"] " + (q.found ? u"found " : u"not found ") +
                       std::u16string(q.description) + u"|" + std::u16string(q.price) +
                       (q.promotional ? u" (promotional)" : u""));
    }
    void terminalsListed(std::span<const consulta::service::ListedTerminal> listed) override {
        std::u16string line = u"listed";
        for (const auto& terminal : listed) {
            line += u" " + std::u16string(terminal.address) + u":" + integertext::decimal(terminal.socket);
        }
        seen.push_back(line);
    }
    void messageSent(const consulta::service::SentMessage& m) override {
        seen.push_back(u"message " + std::u16string(m.address) + u":" + integertext::decimal(m.socket) +
                       u" " + std::u16string(m.line1) + u"/" + std::u16string(m.line2) + u" " +
                       integertext::decimal(m.displayTime));
    }
    std::vector<std::u16string> seen;
};

TEST_F(TerminalServiceTest, EveryAnswerStartStopListAndMessageIsReportedAsSent) {
    RecordingEvents events;
    // The recorder is attached before the first toggle, so that a report made for the refused
    // start would be caught too.
    service.setEvents(events);
    link.startResult = 0;
    service.toggleService();  // refused: nothing started
    link.startResult = 1;
    service.toggleService();
    link.queueBarcode(u"10.0.0.7", 512, u"789");
    // This barcode must be reported character for character, including the '=' and the ';'.
    link.queueBarcode(u"10.0.0.8", 9, u"=1+1;");
    service.answerNextQuery();
    service.answerNextQuery();
    link.connect(kIp7, 512);
    link.connect(kIp8, 9);
    service.refreshTerminals();
    terminals.selected = 1;
    service.pickTerminal();
    form.first = u"OLA";
    form.second = u"MUNDO";
    form.time = u"3";
    service.sendMessage();
    link.stopResult = 0;
    service.toggleService();  // refused: still running
    link.stopResult = 1;
    service.toggleService();
    ASSERT_EQ(events.seen, (std::vector<std::u16string>{
                               u"started",
                               u"answer 10.0.0.7:512 [789] found CAFE|12,9",
                               u"answer 10.0.0.8:9 [=1+1;] not found |",
                               u"listed 10.0.0.7:512 10.0.0.8:9",
                               u"message 10.0.0.8:9 OLA/MUNDO 3",
                               u"stopped",
                           }));
}

// A clock stopped at noon of one day, UTC.
class NoonClock final : public consulta::common::LocalClock {
public:
    explicit NoonClock(LocalDay day) : day_(day) {}
    consulta::common::LocalTime now() const override {
        using namespace std::chrono;
        return {system_clock::time_point(duration_cast<system_clock::duration>(days(day_) + hours(12))), {}};
    }

private:
    LocalDay day_;
};

TEST_F(TerminalServiceTest, APromotionalAnswerKeepsTheFrameAndTheRecordNotesIt) {
    RecordingEvents events;
    service.setEvents(events);
    const NoonClock clock(*dayOf(2027, 1, 4));
    service.setClock(clock);
    ProductOffer offer;
    offer.promotionalPrice = 1'090;
    offer.promotionEnd = *dayOf(2027, 1, 4);
    table.replaceOffer(0, offer);
    link.queueBarcode(u"10.0.0.7", 512, u"789");
    service.answerNextQuery();
    using Answer = ScriptedTerminalLink::ProductAnswer;
    ASSERT_EQ(link.productAnswers, (std::vector<Answer>{{512, u"CAFE", u"10,9"}}));
    ASSERT_EQ(logLines(), std::vector<std::u16string>{u"10.0.0.7:512 -> 789|CAFE|10,9"});
    ASSERT_EQ(events.seen,
              std::vector<std::u16string>{u"answer 10.0.0.7:512 [789] found CAFE|10,9 (promotional)"});
}

}  // namespace

#include "audit/AuditTrail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <sstream>
#include <thread>

#include "audit/AuditReader.h"
#include "catalogue/ProductTable.h"
#include "tests/audit/MemorySink.h"

using namespace consulta::audit;
namespace common = consulta::common;
namespace service = consulta::service;
using namespace consulta::testing;
namespace catalogue = consulta::catalogue;

namespace {

class AuditTrailTest : public ::testing::Test {
protected:
    AuditTrailTest() {
        auto ownedSink = std::make_unique<MemorySink>();
        auto ownedClock = std::make_unique<ManualLocalClock>(brasilia(21, 9, 0, 0));
        sink = ownedSink.get();
        clock = ownedClock.get();
        record = std::make_unique<AuditTrail>(std::move(ownedSink), std::move(ownedClock), WriterSettings{});
    }

    std::vector<AuditEntry> entries() {
        record->writer().flush();
        std::istringstream in(sink->file("2026-12-21.csv"));
        std::vector<AuditEntry> read;
        EXPECT_EQ(auditreader::readStream(in, {}, [&](const AuditEntry& e) { read.push_back(e); }), 0u);
        return read;
    }

    // The columns of `entry` from Event on that hold anything, as "column=value".
    static std::vector<std::string> filled(const AuditEntry& entry) {
        std::vector<std::string> cells;
        for (std::size_t column = 1; column < kColumnCount; ++column) {
            if (!entry.fields[column].empty()) {
                cells.push_back(std::string(kColumnNames[column]) + "=" + entry.fields[column]);
            }
        }
        return cells;
    }

    MemorySink* sink = nullptr;
    ManualLocalClock* clock = nullptr;
    std::unique_ptr<AuditTrail> record;
};

TEST_F(AuditTrailTest, EachEventIsOneLineWithItsColumns) {
    record->serviceStarted();
    clock->set(brasilia(21, 9, 0, 1, 250));
    record->terminalsListed(std::vector<service::ListedTerminal>{{u"10.0.0.7", 512}, {u"10.0.0.8", 513}});
    record->queryAnswered({u"10.0.0.7", 512, u"789", true, u"CAFÉ", u"12,9"});
    record->queryAnswered({u"10.0.0.8", 513, u"=1+1", false, {}, {}});
    record->queryAnswered({u"10.0.0.7", 512, u"790", true, u"CHÁ", u"9,9", true});
    record->messageSent({u"10.0.0.7", 512, u"OFERTA", u"HOJE", 5});
    record->terminalsListed(std::vector<service::ListedTerminal>{{u"10.0.0.7", 512}});
    record->productChanged(
        {catalogue::ProductChangeKind::Modified, catalogue::ProductVersionTexts{u"789", u"CAFÉ", u"12,9"},
         catalogue::ProductVersionTexts{u"789", u"CAFÉ", u"13,5"}, catalogue::kOperatorAuthor});
    record->serviceStopped();

    const std::vector<AuditEntry> read = entries();
    const std::vector<std::vector<std::string>> expected = {
        {"Evento=serviço iniciado"},
        {"Evento=terminal conectado", "Terminal=10.0.0.7", "Socket=512"},
        {"Evento=terminal conectado", "Terminal=10.0.0.8", "Socket=513"},
        {"Evento=consulta", "Terminal=10.0.0.7", "Socket=512", "Código=789", "Resultado=encontrado",
         "Descrição=CAFÉ", "Preço=12,9"},
        {"Evento=consulta", "Terminal=10.0.0.8", "Socket=513", "Código==1+1", "Resultado=não encontrado"},
        {"Evento=consulta", "Terminal=10.0.0.7", "Socket=512", "Código=790",
         "Resultado=encontrado em promoção", "Descrição=CHÁ", "Preço=9,9"},
        {"Evento=mensagem enviada", "Terminal=10.0.0.7", "Socket=512", "Linha 1=OFERTA", "Linha 2=HOJE",
         "Tempo=5"},
        {"Evento=terminal desconectado", "Terminal=10.0.0.8", "Socket=513"},
        {"Evento=produto alterado", "Código=789", "Descrição=CAFÉ", "Preço=13,5", "Código anterior=789",
         "Descrição anterior=CAFÉ", "Preço anterior=12,9", "Autor=operador"},
        {"Evento=terminal desconectado", "Terminal=10.0.0.7", "Socket=512"},
        {"Evento=serviço parado"},
    };
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(filled(read[i]), expected[i]) << "line " << i;
    }
    EXPECT_EQ(read[0][Column::Time], "2026-12-21 09:00:00.000 -03:00");
    EXPECT_EQ(read[3][Column::Time], "2026-12-21 09:00:01.250 -03:00");
}

TEST_F(AuditTrailTest, ClosingARunningServiceRecordsItsEndAndLaterEventsAreCountedNotWritten) {
    record->serviceStarted();
    record->terminalsListed(std::vector<service::ListedTerminal>{{u"10.0.0.7", 512}});
    record->close();
    const std::vector<AuditEntry> read = entries();
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[2][Column::Event], "terminal desconectado");
    EXPECT_EQ(read[3][Column::Event], "serviço parado");
    record->queryAnswered({u"10.0.0.7", 512, u"789", false, {}, {}});
    EXPECT_EQ(entries().size(), 4u);
}

// What the terminal gets, not what the service handed the link: a message's CR LF reach it as
// two blanks, an invisible format character not at all, a long text cut where the wire cuts.
TEST_F(AuditTrailTest, SentTextsAreRecordedAsTheTerminalGetsThem) {
    const std::u16string longDescription(600, u'A');
    record->messageSent({u"10.0.0.7", 512, u"OFERTA\r\nHOJE", u"SÓ\u200BHOJE\t!", 5});
    record->queryAnswered({u"10.0.0.7", 512, u"789", true, longDescription, u"12,9\n"});
    const std::vector<AuditEntry> read = entries();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0][Column::Line1], "OFERTA  HOJE");
    EXPECT_EQ(read[0][Column::Line2], "SÓHOJE !");
    EXPECT_EQ(read[1][Column::Description], std::string(500, 'A'));
    EXPECT_EQ(read[1][Column::Price], "12,9 ");
}

// What is done from the web console names its author; the sign-ins name the user and the address.
TEST_F(AuditTrailTest, ConsoleActionsAndSignInsNameWhoActed) {
    record->consoleAccess(AuditTrail::ConsoleAccess::Refused, u"ana", u"10.0.0.9");
    record->consoleAccess(AuditTrail::ConsoleAccess::SignedIn, u"ana", u"10.0.0.9");
    record->setActingAuthor(u"ana");
    record->serviceStarted();
    record->messageSent({u"10.0.0.7", 512, u"OFERTA", u"HOJE", 5});
    record->setActingAuthor({});
    record->serviceStopped();
    record->consoleAccess(AuditTrail::ConsoleAccess::SignedOut, u"ana", u"10.0.0.9");
    const std::vector<AuditEntry> read = entries();
    ASSERT_EQ(read.size(), 6U);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"entrada recusada no console", "ana"},
        {"entrada no console", "ana"},
        {"serviço iniciado", "ana"},
        {"mensagem enviada", "ana"},
        {"serviço parado", ""},
        {"saída do console", "ana"},
    };
    for (std::size_t at = 0; at < expected.size(); ++at) {
        EXPECT_EQ(read[at][Column::Event], expected[at].first) << at;
        EXPECT_EQ(read[at][Column::Author], expected[at].second) << at;
    }
    EXPECT_EQ(read[1][Column::Terminal], "10.0.0.9");
}

// The product table's one change hook, with the operator's and an import's name.
TEST_F(AuditTrailTest, TableChangesCarryOldAndNewValuesAndTheirAuthor) {
    catalogue::ProductTable table(catalogue::RegionalSettings{});
    catalogue::ProductData data;
    data.append({catalogue::rowstate::kInserted, "789", "CAFE", 12.9});
    data.append({catalogue::rowstate::kInserted, "555", "ARROZ", 20});
    table.open(std::move(data));
    table.setChangeListener(record.get());

    table.edit();
    table.setFieldText(catalogue::ProductField::Price, u"13.5");
    table.post();
    table.append();
    table.setFieldText(catalogue::ProductField::Barcode, u"111");
    table.setFieldText(catalogue::ProductField::Description, u"NOVO");
    table.post();
    table.setChangeAuthor(u"importação precos.csv");
    ASSERT_TRUE(table.find(u"555"));
    table.remove();
    table.setChangeAuthor(std::u16string(catalogue::kOperatorAuthor));
    table.edit();
    table.cancel();  // nothing changed: nothing told

    const std::vector<AuditEntry> read = entries();
    const std::vector<std::vector<std::string>> expected = {
        {"Evento=produto alterado", "Código=789", "Descrição=CAFE", "Preço=13.5", "Código anterior=789",
         "Descrição anterior=CAFE", "Preço anterior=12.9", "Autor=operador"},
        {"Evento=produto incluído", "Código=111", "Descrição=NOVO", "Autor=operador"},
        {"Evento=produto excluído", "Código=555", "Código anterior=555", "Descrição anterior=ARROZ",
         "Preço anterior=20", "Autor=importação precos.csv"},
    };
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(filled(read[i]), expected[i]) << "line " << i;
    }
    table.setChangeListener(nullptr);
}

// A line that cannot even be made (memory runs out while it is) is lost like one the disk
// refused: counted, and marked in the day file when writing goes on.
TEST(AuditTrailMemoryTest, ALineLostToMemoryIsCounted) {
    // Runs out of memory when asked on the thread that armed it; the writer's own thread is
    // always answered.
    class FailingClock final : public common::LocalClock {
    public:
        common::LocalTime now() const override {
            if (failOn_ == std::this_thread::get_id()) {
                failOn_ = std::thread::id();
                throw std::bad_alloc();
            }
            return brasilia(21, 9, 0, 0);
        }
        void failNextHere() { failOn_ = std::this_thread::get_id(); }

    private:
        mutable std::atomic<std::thread::id> failOn_{};
    };
    auto ownedClock = std::make_unique<FailingClock>();
    FailingClock* clock = ownedClock.get();
    AuditTrail record(std::make_unique<MemorySink>(), std::move(ownedClock), WriterSettings{});
    record.queryAnswered({u"10.0.0.7", 512, u"789", false, {}, {}});
    clock->failNextHere();
    record.queryAnswered({u"10.0.0.7", 512, u"790", false, {}, {}});
    record.writer().flush();
    EXPECT_EQ(record.writer().linesWritten(), 1U);
    EXPECT_EQ(record.writer().linesLost(), 1U);
}

}  // namespace

#include "audit/Reports.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "audit/AuditLine.h"
#include "audit/AuditTime.h"

using namespace consulta::audit;

namespace {

using Rows = std::vector<std::vector<std::string>>;

AuditEntry entry(std::string time, std::string_view event, std::string terminal = {}, std::string socket = {},
                 std::string barcode = {}, std::string_view result = {}, std::string description = {},
                 std::string price = {}) {
    AuditEntry e;
    e[Column::Time] = std::move(time);
    e[Column::Event] = event;
    e[Column::Terminal] = std::move(terminal);
    e[Column::Socket] = std::move(socket);
    e[Column::Barcode] = std::move(barcode);
    e[Column::Result] = result;
    e[Column::Description] = std::move(description);
    e[Column::Price] = std::move(price);
    return e;
}

AuditEntry change(std::string time, std::string_view event, std::string barcode, std::string description,
                  std::string price, std::string oldDescription, std::string oldPrice, std::string author) {
    AuditEntry e =
        entry(std::move(time), event, {}, {}, barcode, {}, std::move(description), std::move(price));
    e[Column::OldBarcode] = std::move(barcode);
    e[Column::OldDescription] = std::move(oldDescription);
    e[Column::OldPrice] = std::move(oldPrice);
    e[Column::Author] = std::move(author);
    return e;
}

const std::string kHostile = "7;\"x\"\r\n=1+1";

// Two days of a shop's record, with a line cut by a power cut and one of another program.
class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        writeDay(
            "2026-12-20.csv",
            {entry("2026-12-20 08:00:00.000 -03:00", eventname::kServiceStarted),
             entry("2026-12-20 08:00:03.000 -03:00", eventname::kTerminalConnected, "10.0.0.7", "5"),
             entry("2026-12-20 08:01:00.000 -03:00", eventname::kAnswer, "10.0.0.7", "5", "789", kFound,
                   "CAFE", "12,9"),
             entry("2026-12-20 08:02:00.000 -03:00", eventname::kAnswer, "10.0.0.7", "5", "404", kNotFound),
             entry("2026-12-20 18:00:00.000 -03:00", eventname::kTerminalGone, "10.0.0.7", "5")},
            "garbage;line\r\n");
        writeDay(
            "2026-12-21.csv",
            {entry("2026-12-21 08:00:03.000 -03:00", eventname::kTerminalConnected, "10.0.0.7", "9"),
             entry("2026-12-21 08:00:04.000 -03:00", eventname::kTerminalConnected, "10.0.0.8", "6"),
             entry("2026-12-21 09:00:00.000 -03:00", eventname::kAnswer, "10.0.0.8", "6", "404", kNotFound),
             entry("2026-12-21 09:30:00.000 -03:00", eventname::kAnswer, "10.0.0.7", "9", kHostile,
                   kNotFound),
             change("2026-12-21 10:00:00.000 -03:00", eventname::kProductModified, "789", "CAFE", "13,5",
                    "CAFE", "12,9", "operador"),
             entry("2026-12-21 10:05:00.000 -03:00", eventname::kAnswer, "10.0.0.8", "6", "789", kFound,
                   "CAFE", "13,5"),
             entry("2026-12-21 11:00:00.000 -03:00", eventname::kAnswer, "10.0.0.8", "6", "404", kNotFound)},
            "2026-12-21 11:00:01.000 -03:00;consulta;10.0.0.8;6;78");  // cut by a power cut
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    void writeDay(const std::string& name, const std::vector<AuditEntry>& entries, const std::string& tail) {
        std::string text = auditline::fileOpening();
        for (const AuditEntry& e : entries) {
            auditline::append(text, e);
        }
        std::ofstream(folder + "/" + name, std::ios::binary) << text << tail;
    }

    const std::string folder =
        (std::filesystem::temp_directory_path() / ("record-reports-" + std::to_string(::getpid()))).string();
};

TEST_F(ReportsTest, NotFoundCountsEachBarcodeMostAskedFirst) {
    const reports::Report report = reports::notFound(folder, {});
    EXPECT_EQ(report.skippedLines, 2u);
    EXPECT_EQ(report.table.rows,
              (Rows{{"404", "3", "2026-12-20 08:02:00", "2026-12-21 11:00:00", "10.0.0.7, 10.0.0.8"},
                    {kHostile, "1", "2026-12-21 09:30:00", "2026-12-21 09:30:00", "10.0.0.7"}}));
}

TEST_F(ReportsTest, DayRangesChooseTheDays) {
    const auto day21 = audittime::parseDay("2026-12-21");
    EXPECT_EQ(reports::notFound(folder, {day21, std::nullopt}).table.rows.front()[1], "2");
    EXPECT_EQ(reports::notFound(folder, {std::nullopt, audittime::parseDay("2026-12-20")}).table.rows,
              (Rows{{"404", "1", "2026-12-20 08:02:00", "2026-12-20 08:02:00", "10.0.0.7"}}));
    EXPECT_TRUE(
        reports::notFound(folder, {audittime::parseDay("2026-12-22"), std::nullopt}).table.rows.empty());
}

TEST_F(ReportsTest, TerminalsShowTheirQueriesAndWhenTheyWereConnected) {
    const reports::Report report = reports::terminals(folder, {});
    EXPECT_EQ(report.table.rows,
              (Rows{{"10.0.0.7", "3", "2", "2026-12-20 08:00:03", "2026-12-21 09:30:00",
                     "2026-12-20 08:00:03 a 18:00:00, 2026-12-21 08:00:03 a (sem desconexão registrada)"},
                    {"10.0.0.8", "3", "2", "2026-12-21 08:00:04", "2026-12-21 11:00:00",
                     "2026-12-21 08:00:04 a (sem desconexão registrada)"}}));
}

TEST_F(ReportsTest, PricesListEveryAnswerAndChangeOfOneProduct) {
    const reports::Report report = reports::prices(folder, {}, "789");
    EXPECT_EQ(report.table.rows, (Rows{{"2026-12-20 08:01:00.000 -03:00", "consulta", "10.0.0.7:5",
                                        "encontrado", "CAFE", "12,9", "", "", ""},
                                       {"2026-12-21 10:00:00.000 -03:00", "produto alterado", "", "", "CAFE",
                                        "13,5", "CAFE", "12,9", "operador"},
                                       {"2026-12-21 10:05:00.000 -03:00", "consulta", "10.0.0.8:6",
                                        "encontrado", "CAFE", "13,5", "", "", ""}}));
    // The forged barcode is found as it was sent, and only as it was sent.
    EXPECT_EQ(reports::prices(folder, {}, kHostile).table.rows.size(), 1u);
    EXPECT_TRUE(reports::prices(folder, {}, "7").table.rows.empty());
}

// The computer's clock set back an hour while a terminal was connected, and daylight saving's
// end (the same local hour twice): first and last by the instant, connections as they were.
TEST_F(ReportsTest, TerminalsFollowTheInstantWhenTheClockStepsBack) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    writeDay("2026-12-22.csv",
             {entry("2026-12-22 10:05:00.000 -03:00", eventname::kTerminalConnected, "10.0.0.7", "5"),
              // the clock set back an hour here
              entry("2026-12-22 09:10:00.000 -03:00", eventname::kAnswer, "10.0.0.7", "5", "789", kFound),
              entry("2026-12-22 09:15:00.000 -03:00", eventname::kTerminalGone, "10.0.0.7", "5"),
              entry("2026-12-22 09:20:00.000 -03:00", eventname::kTerminalConnected, "10.0.0.7", "6"),
              entry("2026-12-22 09:30:00.000 -03:00", eventname::kTerminalGone, "10.0.0.7", "6")},
             "");
    writeDay("2027-02-20.csv",
             {entry("2027-02-20 23:30:00.000 -02:00", eventname::kTerminalConnected, "10.0.0.8", "5"),
              entry("2027-02-20 23:10:00.000 -03:00", eventname::kAnswer, "10.0.0.8", "5", "789", kFound),
              entry("2027-02-20 23:20:00.000 -03:00", eventname::kTerminalGone, "10.0.0.8", "5")},
             "");
    EXPECT_EQ(reports::terminals(folder, {}).table.rows,
              (Rows{{"10.0.0.7", "1", "0", "2026-12-22 09:10:00", "2026-12-22 10:05:00",
                     std::string("2026-12-22 09:20:00 a 09:30:00, ") +
                         "2026-12-22 10:05:00 a 09:15:00 (o relógio do computador voltou durante a conexão)"},
                    {"10.0.0.8", "1", "0", "2027-02-20 23:30:00", "2027-02-20 23:20:00",
                     "2027-02-20 23:30:00 -02:00 a 23:20:00 -03:00"}}));
}

// The record's mark of lines it lost reaches every report, which may lack what it counted.
TEST_F(ReportsTest, EveryReportTellsTheGapsTheRecordMarked) {
    AuditEntry gap = entry("2026-12-22 10:09:04.000 -03:00", eventname::kLinesLost);
    gap[Column::Description] = "3 linhas do registro foram perdidas entre 10:01 e 10:07";
    writeDay("2026-12-22.csv", {gap}, "");
    const std::vector<std::string> expected = {
        "2026-12-22 10:09:04: 3 linhas do registro foram perdidas entre 10:01 e 10:07"};
    EXPECT_EQ(reports::notFound(folder, {}).gaps, expected);
    EXPECT_EQ(reports::terminals(folder, {}).gaps, expected);
    EXPECT_EQ(reports::prices(folder, {}, "789").gaps, expected);
    EXPECT_TRUE(reports::notFound(folder, {std::nullopt, audittime::parseDay("2026-12-21")}).gaps.empty());
}

// A link or a FIFO named like a day file is not the record's: the reports neither follow nor
// wait on it.
TEST_F(ReportsTest, ALinkOrAFifoNamedLikeADayFileIsNotRead) {
    const std::string elsewhere = folder + ".elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere + "/secret.csv") << auditline::fileOpening()
                                             << "2026-12-22 08:00:00.000 -03:00;consulta;10.0.0.9;1;SECRET;"
                                                "não encontrado;;;;;;;;;\r\n";
    std::filesystem::create_symlink(elsewhere + "/secret.csv", folder + "/2026-12-22.csv");
    ASSERT_EQ(::mkfifo((folder + "/2026-12-23.csv").c_str(), 0600), 0);
    const reports::Report report = reports::notFound(folder, {});
    EXPECT_EQ(report.table.rows.size(), 2u);
    for (const auto& row : report.table.rows) {
        EXPECT_NE(row[0], "SECRET");
    }
    std::filesystem::remove_all(elsewhere);
}

// One huge barcode widens its own row, not every row of the table.
TEST(ReportTableTest, AHugeCellSetsNoColumnsWidth) {
    ReportTable table{{"Código", "Vezes"}, {}};
    table.rows.push_back({std::string(100'000, '7'), "1"});
    for (int i = 0; i < 200; ++i) {
        table.rows.push_back({std::to_string(7891000100103LL + i), "1"});
    }
    const std::string text = table.aligned();
    EXPECT_LT(text.size(), 100'000u + 201 * 40);
    EXPECT_NE(text.find("\n7891000100103  1\n"), std::string::npos);
}

TEST(ReportTableTest, AlignedByCharactersAndSpreadsheetGuarded) {
    const ReportTable table{{"Código", "Vezes"}, {{"=1+1", "3"}, {"a;b", "10"}}};
    EXPECT_EQ(table.aligned(),
              "Código  Vezes\n"
              "=1+1    3\n"
              "a;b     10\n");
    EXPECT_EQ(table.spreadsheet(),
              "\xEF\xBB\xBF"
              "Código;Vezes\r\n'=1+1;3\r\n\"a;b\";10\r\n");
}

TEST(ReportsFolderTest, AMissingFolderIsAnErrorNamingIt) {
    try {
        reports::notFound("/no/such/registro", {});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/no/such/registro"), std::string::npos) << error.what();
    }
}

}  // namespace

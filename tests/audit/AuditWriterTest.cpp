#include "audit/AuditWriter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "audit/AuditLine.h"
#include "audit/AuditTime.h"
#include "tests/audit/AuditLines.h"
#include "tests/audit/MemorySink.h"

using namespace consulta::audit;
namespace common = consulta::common;
using namespace consulta::testing;

namespace {

class AuditWriterTest : public ::testing::Test {
protected:
    void write(const common::LocalTime& at, const std::string& barcode) {
        clock.set(at);
        writer.append(audittime::localDay(at), answerLineAt(at, barcode));
    }

    MemorySink sink;
    ManualLocalClock clock{brasilia(21, 23, 59, 59)};
    WriterSettings settings{};
    AuditWriter writer{sink, clock, settings};
};

TEST_F(AuditWriterTest, LinesGoToTheirLocalDaysFileEachWithOneHeader) {
    write(brasilia(21, 23, 59, 59, 999), "before");
    // Past midnight local time, though still the 22nd's 02:00 in UTC-3 terms below.
    write(brasilia(22, 0, 0, 0, 0), "after");
    write(brasilia(22, 0, 0, 1), "after2");
    writer.flush();
    const std::string day21 = sink.file("2026-12-21.csv");
    const std::string day22 = sink.file("2026-12-22.csv");
    EXPECT_TRUE(day21.starts_with(auditline::fileOpening()));
    EXPECT_TRUE(day22.starts_with(auditline::fileOpening()));
    EXPECT_EQ(readBack(day21), (ReadBack{{"before"}, 0}));
    EXPECT_EQ(readBack(day22), (ReadBack{{"after", "after2"}, 0}));

    // A file that already has lines (an earlier run of the day) gets no second header.
    write(brasilia(22, 8, 0, 0), "later");
    writer.flush();
    EXPECT_EQ(sink.file("2026-12-22.csv").find(auditline::fileOpening(), 1), std::string::npos);
    EXPECT_EQ(writer.linesWritten(), 4u);
    EXPECT_EQ(writer.linesLost(), 0u);
}

TEST_F(AuditWriterTest, AFullDiskLosesCountedLinesOnceNoticedResumesByItselfAndMarksTheGap) {
    write(brasilia(21, 10, 0, 0), "ok1");
    writer.flush();
    const std::size_t before = sink.file("2026-12-21.csv").size();

    // The disk fills in the middle of the next line.
    sink.setWriteBudget(40);
    write(brasilia(21, 10, 1, 1), "cut");
    write(brasilia(21, 10, 1, 2), "lost");
    writer.flush();
    write(brasilia(21, 10, 7, 3), "lost2");
    writer.flush();
    EXPECT_EQ(sink.file("2026-12-21.csv").size(), before + 40);

    std::vector<AuditNotice> notices = writer.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, AuditNotice::Kind::Failed);
    EXPECT_NE(notices[0].text.find("No space left on device"), std::string::npos) << notices[0].text;
    EXPECT_EQ(writer.linesLost(), 3u);

    sink.setWriteBudget(MemorySink::kUnlimited);
    write(brasilia(21, 10, 9, 4), "ok2");
    writer.flush();
    notices = writer.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, AuditNotice::Kind::Resumed);
    EXPECT_EQ(notices[0].linesLost, 3u);
    EXPECT_EQ(notices[0].text,
              "Registro da loja: gravação retomada em memory; "
              "3 linhas do registro foram perdidas entre 10:01 e 10:07.");

    // The line cut by the full disk is ended and skipped; the gap is marked where writing
    // resumed; the lines around it read back.
    EXPECT_EQ(
        readBack(sink.file("2026-12-21.csv")),
        (ReadBack{{"ok1", "linhas perdidas: 3 linhas do registro foram perdidas entre 10:01 e 10:07", "ok2"},
                  1}));
    EXPECT_EQ(writer.linesWritten(), 2u);
    writer.finish();
    EXPECT_EQ(writer.unwrittenAtEnd(), "");
}

// However a run ends, every line is either in the day file or counted lost, and lost lines
// are said: at the resumption (in the file too), or at the end when none came.
TEST(AuditWriterEndTest, LostLinesAreSaidAtEveryEnd) {
    struct Case {
        const char* name;
        bool freedBeforeTheEnd;
        bool lineAfterFreeing;
        std::string unwritten;  // the end's text, or empty
        ReadBack file;
    };
    const std::string mark = "linhas perdidas: 2 linhas do registro foram perdidas entre 10:01 e 10:02";
    const Case cases[] = {
        {"still full at the end",
         false,
         false,
         "Registro da loja: não foi possível gravar em memory até o fim (cannot write "
         "memory/2026-12-21.csv: No space left on device); 2 linhas do registro foram perdidas entre 10:01 "
         "e 10:02.",
         {{"ok"}, 0}},
        // No line came after the disk was freed: the mark alone tells the resumption.
        {"freed, nothing after", true, false, "", {{"ok", mark}, 0}},
        {"freed, a line after", true, true, "", {{"ok", mark, "after"}, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        ManualLocalClock clock{brasilia(21, 10, 0, 0)};
        AuditWriter writer(sink, clock, WriterSettings{});
        const auto day = audittime::localDay(brasilia(21, 10, 0, 0));
        writer.append(day, answerLineAt(brasilia(21, 10, 0, 0), "ok"));
        writer.flush();
        sink.setWriteBudget(0);
        clock.set(brasilia(21, 10, 1, 0));
        writer.append(day, answerLineAt(brasilia(21, 10, 1, 0), "lost1"));
        writer.flush();
        clock.set(brasilia(21, 10, 2, 0));
        writer.append(day, answerLineAt(brasilia(21, 10, 2, 0), "lost2"));
        writer.flush();
        if (c.freedBeforeTheEnd) {
            sink.setWriteBudget(MemorySink::kUnlimited);
        }
        if (c.lineAfterFreeing) {
            writer.append(day, answerLineAt(brasilia(21, 10, 3, 0), "after"));
        }
        writer.finish();
        EXPECT_EQ(writer.unwrittenAtEnd(), c.unwritten);
        EXPECT_EQ(readBack(sink.file("2026-12-21.csv")), c.file);
        EXPECT_EQ(writer.linesLost(), 2u);
        EXPECT_EQ(writer.linesWritten() + writer.linesLost(), c.lineAfterFreeing ? 4u : 3u);
    }
}

TEST(AuditWriterBoundTest, ADiskSlowerThanTheAnswersCostsCountedLinesNotMemory) {
    MemorySink sink;
    ManualLocalClock clock{brasilia(21, 10, 0, 0)};
    WriterSettings settings;
    settings.flushInterval = std::chrono::hours(1);  // the thread never wakes by itself
    settings.wakeBytes = std::numeric_limits<std::size_t>::max();
    settings.pendingLimitBytes = 1000;
    AuditWriter writer(sink, clock, settings);
    const std::string line = answerLineAt(brasilia(21, 10, 0, 0), "7891000100103");
    const std::size_t fits = settings.pendingLimitBytes / line.size();
    for (std::size_t i = 0; i < fits + 5; ++i) {
        writer.append(audittime::localDay(brasilia(21, 10, 0, 0)), line);
    }
    writer.flush();
    EXPECT_EQ(writer.linesWritten(), fits);
    EXPECT_EQ(writer.linesLost(), 5u);
    const std::vector<AuditNotice> notices = writer.takeNotices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].kind, AuditNotice::Kind::Failed);
    EXPECT_NE(notices[0].text.find("o disco está mais lento que as respostas"), std::string::npos)
        << notices[0].text;
}

// A last line without its line end (a power cut) is ended before the first new line, so the
// reader skips the cut one and keeps the new one.
TEST(AuditWriterTornLineTest, ACutLastLineIsEndedBeforeTheNextStartsFirstLine) {
    MemorySink sink;
    const std::string cut = answerLineAt(brasilia(21, 9, 0, 0), "cut");
    const std::string whole = answerLineAt(brasilia(21, 8, 0, 0), "whole");
    // Cut mid-line, and between its CR and its LF.
    for (const std::string& ending : {cut.substr(0, 40), cut.substr(0, cut.size() - 1)}) {
        sink.put("2026-12-21.csv", auditline::fileOpening() + whole + ending);
        ManualLocalClock clock{brasilia(21, 10, 0, 0)};
        AuditWriter writer(sink, clock, WriterSettings{});
        writer.append(audittime::localDay(brasilia(21, 10, 0, 0)),
                      answerLineAt(brasilia(21, 10, 0, 0), "next"));
        writer.finish();
        EXPECT_EQ(readBack(sink.file("2026-12-21.csv")), (ReadBack{{"whole", "next"}, 1}));
    }
}

// Today 2026-12-21; `keep` days. What stays and what goes, with the clock right, behind the
// record (set to 2000) and ahead of it (14 months on).
TEST(AuditRetentionTest, DayFilesGoOnlyWhenOldByTodayAndByTheNewestFile) {
    struct Case {
        const char* name;
        common::LocalTime now;
        int keep;
        std::vector<std::string> files;
        std::vector<std::string> removed;
    };
    const common::LocalTime ahead{brasilia(21, 12, 0, 0).utc + std::chrono::days(425),
                                  brasilia(21, 12, 0, 0).offset};
    const common::LocalTime behind{
        std::chrono::sys_days(std::chrono::year(2000) / 1 / 1) + std::chrono::hours(15),
        -std::chrono::hours(3)};
    // Removed: in name order.
    const Case cases[] = {
        {"right clock, 400 days",
         brasilia(21, 12, 0, 0),
         400,
         {"2026-12-21.csv", "2025-11-16.csv", "2025-11-15.csv", "2020-01-01.csv"},
         {"2020-01-01.csv", "2025-11-15.csv"}},
        {"right clock, 7 days",
         brasilia(21, 12, 0, 0),
         7,
         {"2026-12-21.csv", "2026-12-14.csv", "2026-12-13.csv"},
         {"2026-12-13.csv"}},
        {"only the day files, by name",
         brasilia(21, 12, 0, 0),
         7,
         {"2026-12-21.csv", "2020-01-01.csv", "notes.txt", "2020-02-30.csv", "2020-01-01.csv.bak",
          "2020-1-01.csv", "registro.csv"},
         {"2020-01-01.csv"}},
        // Counted from the newest file as well (2026-12-20), not from the clock's 2028.
        {"clock 14 months ahead",
         ahead,
         400,
         {"2026-12-20.csv", "2025-11-16.csv", "2025-11-14.csv", "2026-06-01.csv"},
         {"2025-11-14.csv"}},
        {"clock behind the newest file",
         behind,
         400,
         {"2026-12-20.csv", "2025-11-15.csv", "1998-01-01.csv"},
         {}},
        // A day's file yesterday: the newest, one day before today, counts.
        {"newest yesterday", brasilia(21, 12, 0, 0), 400, {"2026-12-20.csv", "2025-11-15.csv"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySink sink;
        for (const std::string& name : c.files) {
            sink.put(name, "x");
        }
        ManualLocalClock clock{c.now};
        WriterSettings settings;
        settings.keepDays = c.keep;
        AuditWriter writer(sink, clock, settings);
        writer.flush();
        std::vector<std::string> gone;
        for (const std::string& name : c.files) {
            if (!sink.files().contains(name)) {
                gone.push_back(name);
            }
        }
        std::sort(gone.begin(), gone.end());
        EXPECT_EQ(gone, c.removed);
        // One notice a removal, naming the file.
        const std::vector<AuditNotice> notices = writer.takeNotices();
        ASSERT_EQ(notices.size(), c.removed.size());
        for (std::size_t i = 0; i < notices.size(); ++i) {
            EXPECT_EQ(notices[i].kind, AuditNotice::Kind::Removed);
            EXPECT_NE(notices[i].text.find("memory/" + c.removed[i] + " removido"), std::string::npos)
                << notices[i].text;
        }
    }
}

// A run started with the clock at 2000 writes 2000-01-01.csv; the clock's correction, a new
// day to the writer, must not remove the file that holds the run's lines.
TEST(AuditRetentionTest, TheRunsOwnFileOutlivesTheClocksCorrection) {
    MemorySink sink;
    sink.put("2026-12-20.csv", "x");
    const common::LocalTime wrong{
        std::chrono::sys_days(std::chrono::year(2000) / 1 / 1) + std::chrono::hours(15),
        -std::chrono::hours(3)};
    ManualLocalClock clock{wrong};
    AuditWriter writer(sink, clock, WriterSettings{});
    writer.append(audittime::localDay(wrong), answerLineAt(wrong, "789"));
    writer.flush();
    ASSERT_TRUE(sink.files().contains("2000-01-01.csv"));
    clock.set(brasilia(21, 12, 0, 0));
    writer.flush();  // the day changed: a sweep
    clock.set(brasilia(22, 0, 0, 1));
    writer.flush();  // and after midnight
    EXPECT_TRUE(sink.files().contains("2000-01-01.csv"));
    EXPECT_TRUE(sink.files().contains("2026-12-20.csv"));
    EXPECT_EQ(readBack(sink.file("2000-01-01.csv")).entries, std::vector<std::string>{"789"});
}

}  // namespace

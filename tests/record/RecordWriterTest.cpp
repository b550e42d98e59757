/*
 * Runs the record writer against a sink in memory and a clock set by hand, then reads the
 * resulting day files back. Lines are queued with append(), and flush() is what makes the files,
 * counters and notices ready to check, so each test flushes before it looks. The tests cover the
 * choice of day file, the deletion of old files, a disk that fills and recovers, and a queue that
 * reaches its limit. The last two use a real folder sink, for a folder that disappears and one
 * that cannot be created.
 */
#include "record/RecordWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "record/FolderSink.h"
#include "record/RecordLine.h"
#include "record/RecordReader.h"
#include "record/RecordTime.h"
#include "tests/record/MemorySink.h"

using namespace consulta::record;
using namespace consulta::testing;

namespace {

std::string lineAt(const LocalTime& at, const std::string& barcode) {
    RecordEntry entry;
    entry[Column::Event] = eventname::kAnswer;
    entry[Column::Barcode] = barcode;
    std::string line;
    recordline::append(line, at, entry);
    return line;
}

// The barcodes of the lines a day file holds, and how many lines it skips.
std::pair<std::vector<std::string>, std::uint64_t> barcodesIn(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> barcodes;
    // The empty range sets no limit on the days; the return value is the number of lines that
    // could not be read as entries.
    const std::uint64_t skipped = recordreader::readStream(
        in, {}, [&](const RecordEntry& entry) { barcodes.push_back(entry[Column::Barcode]); });
    return {barcodes, skipped};
}

class RecordWriterTest : public ::testing::Test {
protected:
    void write(const LocalTime& at, const std::string& barcode) {
        // The day that picks the file is passed beside the line and comes from the same moment, so
        // the two cannot disagree.
        writer.append(recordtime::localDay(at), lineAt(at, barcode));
    }

    // The writer works on the sink and the clock, so it is declared after them: it is built last
    // and destroyed first.
    MemorySink sink;
    ManualRecordClock clock{brasilia(21, 23, 59, 59)};
    WriterSettings settings{};
    RecordWriter writer{sink, clock, settings};
};

TEST_F(RecordWriterTest, LinesGoToTheirLocalDaysFileEachWithOneHeader) {
    // In UTC both this line (02:59:59.999) and the next one (03:00) fall on the 22nd, so only the
    // local day separates them. The clock stays on the 21st throughout, which shows that the file
    // follows the line's day and not the current time.
    write(brasilia(21, 23, 59, 59, 999), "before");
    // Past midnight local time, though still the 22nd's 02:00 in UTC-3 terms below.
    write(brasilia(22, 0, 0, 0, 0), "after");
    write(brasilia(22, 0, 0, 1), "after2");
    writer.flush();
    const std::string day21 = sink.file("2026-12-21.csv");
    const std::string day22 = sink.file("2026-12-22.csv");
    EXPECT_TRUE(day21.starts_with(recordline::fileOpening()));
    EXPECT_TRUE(day22.starts_with(recordline::fileOpening()));
    EXPECT_EQ(barcodesIn(day21), (std::pair<std::vector<std::string>, std::uint64_t>{{"before"}, 0}));
    EXPECT_EQ(barcodesIn(day22),
              (std::pair<std::vector<std::string>, std::uint64_t>{{"after", "after2"}, 0}));

    // A file that already has lines (an earlier run of the day) gets no second header.
    write(brasilia(22, 8, 0, 0), "later");
    writer.flush();
    // The search starts at 1 to step over the header at position 0. The count below is 4 because
    // headers are not counted as lines.
    EXPECT_EQ(sink.file("2026-12-22.csv").find(recordline::fileOpening(), 1), std::string::npos);
    EXPECT_EQ(writer.linesWritten(), 4u);
    EXPECT_EQ(writer.linesLost(), 0u);
}

TEST(RecordRetentionTest, ExpiredDayFilesGoAtStartAndAfterMidnightAndNothingElse) {
    MemorySink sink;
    // 2025-11-16 is exactly 400 days before 2026-12-21, the oldest day still kept. The other old
    // names must survive because they are not exact day-file names: 2025-02-30 is no real date,
    // 2024-1-01 lacks a digit, and one has an extra suffix.
    const std::string kept[] = {"2025-11-16.csv",     "2026-12-20.csv", "notes.txt",   "2025-02-30.csv",
                                "2024-01-01.csv.bak", "2024-1-01.csv",  "registro.csv"};
    for (const std::string& name : kept) {
        sink.put(name, "x");
    }
    sink.put("2025-11-15.csv", "x");  // 401 days before 2026-12-21
    sink.put("2020-01-01.csv", "x");
    sink.put("2025-11-17.csv", "x");  // 400 days before 2026-12-22: goes after midnight

    ManualRecordClock clock{brasilia(21, 23, 59, 0)};
    RecordWriter writer(sink, clock, WriterSettings{});
    // Nothing has been appended, so the flush only makes sure that the deletion done at start has
    // finished before the files are listed.
    writer.flush();
    auto files = sink.files();
    EXPECT_FALSE(files.contains("2025-11-15.csv"));
    EXPECT_FALSE(files.contains("2020-01-01.csv"));
    EXPECT_TRUE(files.contains("2025-11-16.csv"));
    EXPECT_TRUE(files.contains("2025-11-17.csv"));

    // One day later 2025-11-16 is 401 days old and goes, while 2025-11-17 is now exactly 400 days
    // old and stays. No line is appended, so the change of date alone has to trigger the deletion.
    clock.set(brasilia(22, 0, 0, 1));
    writer.flush();
    files = sink.files();
    EXPECT_FALSE(files.contains("2025-11-16.csv"));
    EXPECT_TRUE(files.contains("2025-11-17.csv"));
    for (const std::string& name : kept) {
        if (name != "2025-11-16.csv") {
            EXPECT_TRUE(files.contains(name)) << name;
        }
    }
}

TEST(RecordRetentionTest, TheDaysToKeepAreSettable) {
    MemorySink sink;
    sink.put("2026-12-13.csv", "x");
    sink.put("2026-12-14.csv", "x");
    ManualRecordClock clock{brasilia(21, 12, 0, 0)};
    WriterSettings settings;
    // The limit is inclusive: on the 21st, the file of the 14th is 7 days old and stays, and that
    // of the 13th is 8 days old and goes.
    settings.keepDays = 7;
    RecordWriter writer(sink, clock, settings);
    writer.flush();
    EXPECT_FALSE(sink.files().contains("2026-12-13.csv"));
    EXPECT_TRUE(sink.files().contains("2026-12-14.csv"));
}

TEST_F(RecordWriterTest, AFullDiskLosesCountedLinesOnceNoticedAndResumesByItself) {
    write(brasilia(21, 10, 0, 0), "ok1");
    writer.flush();
    const std::size_t before = sink.file("2026-12-21.csv").size();

    // The disk fills in the middle of the next line.
    sink.setWriteBudget(40);
    write(brasilia(21, 10, 0, 1), "cut");
    write(brasilia(21, 10, 0, 2), "lost");
    writer.flush();
    write(brasilia(21, 10, 0, 3), "lost2");
    writer.flush();
    EXPECT_EQ(sink.file("2026-12-21.csv").size(), before + 40);

    // Two failing flushes give one notice, so a long outage does not repeat itself. The 3 lost
    // lines include the one written in part.
    std::vector<RecordNotice> notices = writer.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, RecordNotice::Kind::Failed);
    EXPECT_NE(notices[0].text.find("No space left on device"), std::string::npos) << notices[0].text;
    EXPECT_EQ(writer.linesLost(), 3u);

    sink.setWriteBudget(MemorySink::kUnlimited);
    write(brasilia(21, 10, 0, 4), "ok2");
    writer.flush();
    // Taking the notices also removes them, so only the new one is left here.
    notices = writer.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, RecordNotice::Kind::Resumed);
    EXPECT_EQ(notices[0].linesLost, 3u);
    EXPECT_NE(notices[0].text.find("3 linhas não puderam ser gravadas"), std::string::npos)
        << notices[0].text;

    // The line cut by the full disk is ended and skipped; the ones around it read back.
    const auto [barcodes, skipped] = barcodesIn(sink.file("2026-12-21.csv"));
    EXPECT_EQ(barcodes, (std::vector<std::string>{"ok1", "ok2"}));
    EXPECT_EQ(skipped, 1u);
    EXPECT_EQ(writer.linesWritten(), 2u);
}

TEST(RecordWriterBoundTest, ADiskSlowerThanTheAnswersCostsCountedLinesNotMemory) {
    MemorySink sink;
    ManualRecordClock clock{brasilia(21, 10, 0, 0)};
    WriterSettings settings;
    settings.flushInterval = std::chrono::hours(1);  // the thread never wakes by itself
    // With neither the interval nor the amount of waiting bytes able to wake the thread, the lines
    // pile up until flush(), which makes the count of lost lines exact.
    settings.wakeBytes = std::numeric_limits<std::size_t>::max();
    settings.pendingLimitBytes = 1000;
    RecordWriter writer(sink, clock, settings);
    const std::string line = lineAt(brasilia(21, 10, 0, 0), "7891000100103");
    // Whole lines only: if a line has 67 bytes, 1000 / 67 gives 14, which take 938 bytes, and a
    // 15th would need 1005. The loop then appends 19 lines and 5 are lost.
    const std::size_t fits = settings.pendingLimitBytes / line.size();
    for (std::size_t i = 0; i < fits + 5; ++i) {
        writer.append(recordtime::localDay(brasilia(21, 10, 0, 0)), line);
    }
    writer.flush();
    EXPECT_EQ(writer.linesWritten(), fits);
    EXPECT_EQ(writer.linesLost(), 5u);
    const std::vector<RecordNotice> notices = writer.takeNotices();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0].kind, RecordNotice::Kind::Failed);
}

TEST(FolderSinkTest, AFolderRemovedWhileWritingIsMadeAgain) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("record-sink-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    const std::string folder = (base / "registro").string();
    {
        FolderSink sink(folder);
        ManualRecordClock clock{brasilia(21, 10, 0, 0)};
        RecordWriter writer(sink, clock, WriterSettings{});
        writer.append(recordtime::localDay(brasilia(21, 10, 0, 0)), lineAt(brasilia(21, 10, 0, 0), "first"));
        writer.flush();
        // On Linux a file that is still open accepts writes after its name is gone, so a sink that
        // relied on its open file would lose `second` without an error. The new file must begin
        // with a header again and hold only that line.
        std::filesystem::remove_all(folder);
        writer.append(recordtime::localDay(brasilia(21, 10, 0, 1)), lineAt(brasilia(21, 10, 0, 1), "second"));
        writer.flush();
    }
    std::ifstream in(folder + "/2026-12-21.csv", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with(recordline::fileOpening()));
    EXPECT_EQ(barcodesIn(text).first, std::vector<std::string>{"second"});
    std::filesystem::remove_all(base);
}

TEST(FolderSinkTest, AFolderThatCannotBeMadeIsAFailureNamingIt) {
    // Not even root can create folders under /proc, so the failure does not depend on who runs the
    // test.
    FolderSink sink("/proc/no-such-record-folder/registro");
    const SinkResult result = sink.append("2026-12-21.csv", "x\r\n");
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find("/proc/no-such-record-folder/registro"), std::string::npos) << result.error;
}

}  // namespace

#include "audit/HeldLines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audit/AuditTime.h"
#include "audit/AuditWriter.h"
#include "tests/audit/AuditLines.h"
#include "tests/audit/MemorySink.h"
#include "tests/catalogue/ScratchFolderTest.h"

using namespace consulta::audit;
namespace common = consulta::common;
using namespace consulta::testing;

namespace {

class HeldLinesTest : public ScratchFolderTest {};

// A list's lines over midnight, far more than the memory bound and than the writer's reading
// piece: each day file gets its lines in order, whether they went to a spill file (which
// leaves no name in the folder) or stayed in memory because no spill file could be made.
TEST_F(HeldLinesTest, HeldLinesReachTheirDayFilesInOrderSpilledOrNot) {
    constexpr std::size_t kBound = 4096;
    constexpr int kLinesPerDay = 12000;  // some 400 KB a day
    struct Case {
        const char* what;
        std::string folder;
        bool spills;
    };
    for (const Case& c : {Case{"spilled", dir_, true}, Case{"no spill folder", dir_ + "/absent", false}}) {
        MemorySink sink;
        ManualLocalClock clock{brasilia(21, 23, 0, 0)};
        AuditWriter writer{sink, clock, WriterSettings{}};
        HeldLines held(c.folder, kBound);
        std::vector<std::string> expected[2];
        std::uint64_t mostInMemory = 0;
        for (int day = 0; day < 2; ++day) {
            for (int i = 0; i < kLinesPerDay; ++i) {
                const common::LocalTime at = day == 0 ? brasilia(21, 23, 59, 59) : brasilia(22, 0, 0, 1);
                const std::string barcode = std::to_string(day) + "-" + std::to_string(i);
                held.add(audittime::localDay(at), answerLineAt(at, barcode));
                expected[day].push_back(barcode);
                mostInMemory = std::max(mostInMemory, held.bytesInMemory());
            }
        }
        EXPECT_EQ(held.lineCount(), 2U * kLinesPerDay) << c.what;
        if (c.spills) {
            EXPECT_LE(mostInMemory, 4 * kBound) << c.what;
            EXPECT_TRUE(std::filesystem::is_empty(dir_)) << c.what;
        } else {
            EXPECT_GT(mostInMemory, 2U * kLinesPerDay * 20) << c.what;
        }
        held.handTo(writer);
        EXPECT_EQ(held.lineCount(), 0U) << c.what;
        writer.flush();
        EXPECT_EQ(readBack(sink.file("2026-12-21.csv")), (ReadBack{expected[0], 0})) << c.what;
        EXPECT_EQ(readBack(sink.file("2026-12-22.csv")), (ReadBack{expected[1], 0})) << c.what;
        EXPECT_EQ(writer.linesWritten(), 2U * kLinesPerDay) << c.what;
        EXPECT_EQ(writer.linesLost(), 0U) << c.what;
    }
}

}  // namespace

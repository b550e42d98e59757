#include "service/ActivityLog.h"

#include <gtest/gtest.h>

#include "tests/support/FakeWindow.h"

using namespace consulta::service;
using namespace consulta::testing;

TEST(ActivityLog, EveryLineBringsItsOwnBreak) {
    StringLogDocument doc;
    ActivityLog log(doc);
    log.appendLine(u"first");
    ASSERT_EQ(doc.text, u"first\r\n");
    log.appendLine(u"second");
    ASSERT_EQ(doc.text, u"first\r\nsecond\r\n");
    ASSERT_EQ(doc.caretMoves, 2);
}

TEST(ActivityLog, TextTypedAfterTheLastBreakGetsANewLine) {
    StringLogDocument doc;
    ActivityLog log(doc);
    log.appendLine(u"one");
    doc.text += u"typed";
    // The text ends in "typed", not a break, so the break goes before "two" and none follows;
    // "three" then meets the same case.
    log.appendLine(u"two");
    ASSERT_EQ(doc.text, u"one\r\ntyped\r\ntwo");
    log.appendLine(u"three");
    ASSERT_EQ(doc.text, u"one\r\ntyped\r\ntwo\r\nthree");
}

TEST(ActivityLog, ClearEmptiesAndTheNextLineStartsAtTheTop) {
    StringLogDocument doc;
    ActivityLog log(doc);
    log.appendLine(u"one");
    doc.text += u"typed";
    log.clear();
    ASSERT_EQ(doc.text, u"");
    // Empty text needs no break in front, so the line carries its own at the end again.
    log.appendLine(u"again");
    ASSERT_EQ(doc.text, u"again\r\n");
}

TEST(ActivityLog, LineBreaksInsideTheTextAreKept) {
    StringLogDocument doc;
    ActivityLog log(doc);
    log.appendLine(u"a\r\nb");
    ASSERT_EQ(doc.text, u"a\r\nb\r\n");
}

namespace {

struct HeardLines final : LogListener {
    std::vector<std::u16string> lines;
    void lineAppended(std::u16string_view line) override { lines.emplace_back(line); }
};

std::vector<std::u16string> keptLines(const ActivityLog& log) {
    std::vector<std::u16string> kept;
    log.forEachKeptLine([&kept](std::u16string_view line) { kept.emplace_back(line); });
    return kept;
}

}  // namespace

// A listener hears the program's lines, not what the operator typed into the box, from the
// moment it is added until it is removed; the box's emptying is the operator's alone.
TEST(ActivityLog, ListenersHearEachLineAsAppended) {
    StringLogDocument doc;
    ActivityLog log(doc);
    log.appendLine(u"before");
    HeardLines heard;
    log.addListener(heard);
    doc.text += u"typed";
    log.appendLine(u"one");
    log.clear();
    log.appendLine(u"two");
    log.removeListener(heard);
    log.appendLine(u"after");
    EXPECT_EQ(heard.lines, (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(keptLines(log), (std::vector<std::u16string>{u"before", u"one", u"two", u"after"}));
}

// The ring keeps the last lines, oldest first, across its wrap and after many more.
TEST(ActivityLog, KeepsTheLastThousandLinesOldestFirst) {
    StringLogDocument doc;
    ActivityLog log(doc);
    EXPECT_TRUE(keptLines(log).empty());
    for (const std::size_t written :
         {ActivityLog::kKeptLines, ActivityLog::kKeptLines + 1, 3 * ActivityLog::kKeptLines + 7}) {
        ActivityLog fresh(doc);
        for (std::size_t line = 0; line < written; ++line) {
            fresh.appendLine(u"l" + std::u16string(1, char16_t(u'0' + line % 10)) +
                             std::u16string(line / 10 % 3, u'x'));
        }
        const std::vector<std::u16string> kept = keptLines(fresh);
        ASSERT_EQ(kept.size(), ActivityLog::kKeptLines) << written;
        ASSERT_EQ(fresh.linesAppended(), written);
        const std::size_t firstKept = written - ActivityLog::kKeptLines;
        for (std::size_t at = 0; at < kept.size(); ++at) {
            const std::size_t line = firstKept + at;
            ASSERT_EQ(kept[at], u"l" + std::u16string(1, char16_t(u'0' + line % 10)) +
                                    std::u16string(line / 10 % 3, u'x'))
                << written << " " << at;
        }
    }
}

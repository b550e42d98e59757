/*
 * Appends lines to an in-memory document through ActivityLog and checks the whole text after each
 * step. Where the line break goes depends on how the document's text ends at that moment,
 * including text put there without the log.
 */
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

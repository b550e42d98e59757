// ASCII's letter case: only A-Z and a-z change, whatever the bytes around them.
#include "common/AsciiText.h"

#include <gtest/gtest.h>

using namespace consulta::common::asciitext;

TEST(AsciiTextTest, OnlyAsciiLettersChangeCase) {
    EXPECT_EQ(lowered("Sec-WebSocket-KEY: 123 @[`{"), "sec-websocket-key: 123 @[`{");
    // UTF-8 and windows-1252 letters stay as they are, byte for byte.
    EXPECT_EQ(lowered("A\xC3\x89\xC9Z"), "a\xC3\x89\xC9z");
    EXPECT_TRUE(equalIgnoringCase("Host", "hOST"));
    EXPECT_FALSE(equalIgnoringCase("Host", "Hos"));
    EXPECT_FALSE(equalIgnoringCase("\xC9", "\xE9"));  // É and é in windows-1252 are not ASCII
    EXPECT_TRUE(startsWithIgnoringCase("ALTERACOES-1.csv", "alteracoes"));
    EXPECT_FALSE(startsWithIgnoringCase("alter", "alteracoes"));
    EXPECT_TRUE(endsWithIgnoringCase("lista.CSV", ".csv"));
    EXPECT_FALSE(endsWithIgnoringCase("csv", ".csv"));
    EXPECT_TRUE(isLetterOrDigit('z') && isLetterOrDigit('0') && isLetterOrDigit('Q'));
    EXPECT_FALSE(isLetterOrDigit('-') || isLetterOrDigit('\xE9') || isLetterOrDigit(' '));
}

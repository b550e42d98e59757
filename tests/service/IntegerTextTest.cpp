/*
 * Pins down how text becomes a 32-bit integer and how an integer becomes decimal text. Each
 * conversion case pairs an input with an expected value or with none, and the loop chooses between
 * an equality check and an expected ConversionError accordingly. The other tests fix the exact
 * error wording and the decimal form of numbers up to the 64-bit limit.
 */
#include "service/IntegerText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "common/Errors.h"
#include "tests/support/ErrorMessage.h"

using namespace consulta::common;
using namespace consulta::service;
using namespace consulta::testing;

namespace {

struct Case {
    std::u16string text;
    std::optional<std::int32_t> value;  // nullopt: the conversion fails
};

}  // namespace

TEST(IntegerText, ConvertsOrRefusesEachText) {
    // Decimal text must fit the signed range, but hex digits fill the 32 bits as a pattern:
    // 2147483648 is refused while $80000000 gives INT32_MIN and $FFFFFFFF gives -1. Leading zeros
    // do not count towards the width, so sixteen digits pass in $0000000012345678, whereas
    // $123456789 needs 33 bits and fails. Blanks may lead but not trail, and a tab is not a blank.
    const Case cases[] = {
        {u"4", 4},
        {u"   4", 4},
        {u"+4", 4},
        {u"-4", -4},
        {u"0", 0},
        {u"0004", 4},
        {u"2147483647", 2147483647},
        {u"-2147483648", INT32_MIN},
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"99999999999999999999", std::nullopt},
        {u"$A", 10},
        {u"$a", 10},
        {u"x1F", 31},
        {u"X1f", 31},
        {u"0x10", 16},
        {u"0X10", 16},
        {u"-0x10", -16},
        {u"-$1", -1},
        {u"$FFFFFFFF", -1},
        {u"$80000000", INT32_MIN},
        {u"-$80000000", INT32_MIN},
        {u"$0000000012345678", 0x12345678},
        {u"$123456789", std::nullopt},
        {u"65536", 65536},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"+", std::nullopt},
        {u"-", std::nullopt},
        {u"$", std::nullopt},
        {u"0x", std::nullopt},
        {u"4 ", std::nullopt},
        {u"\t4", std::nullopt},
        {u"4a", std::nullopt},
        {u"$G", std::nullopt},
        {u"--4", std::nullopt},
        {u"+-4", std::nullopt},
        {u"- 4", std::nullopt},
        {u"1.5", std::nullopt},
        {u"\uFF14", std::nullopt},  // a fullwidth digit is no digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        if (c.value) {
            ASSERT_EQ(integertext::toInt32(c.text), *c.value);
        } else {
            ASSERT_THROW(integertext::toInt32(c.text), ConversionError);
        }
    }
}

TEST(IntegerText, ErrorQuotesTheTextAsTyped) {
    // The input is UTF-16 and the message a narrow string, so the ê checks that a non-ASCII
    // character survives the conversion.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", "'''' is not a valid integer value"},
        {u"4 ", "''4 '' is not a valid integer value"},
        {u"três", "''três'' is not a valid integer value"},
    };
    for (const auto& [text, message] : cases) {
        const std::u16string& typed = text;  // a lambda cannot capture a structured binding in clang 14
        ASSERT_EQ(errorMessage<ConversionError>([&] { integertext::toInt32(typed); }), message);
    }
}

TEST(IntegerText, DecimalText) {
    ASSERT_EQ(integertext::decimal(0), u"0");
    ASSERT_EQ(integertext::decimal(-1), u"-1");
    ASSERT_EQ(integertext::decimal(65535), u"65535");
    // INT64_MIN has no positive counterpart in 64 bits, so formatting by negating first would
    // overflow here.
    ASSERT_EQ(integertext::decimal(INT64_MIN), u"-9223372036854775808");
}

// The codec the wire and the product file share: the strict decoder the readers build their
// acceptance rules on, and the lenient whole-text conversions.
#include "common/Utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace consulta::common;

namespace {

TEST(Utf8Test, DecodesOneWellFormedSequence) {
    struct Case {
        std::string bytes;
        std::optional<char32_t> codePoint;  // nothing: not well formed
        std::size_t length = 0;
    };
    const std::vector<Case> cases = {
        {"A", U'A', 1},
        {std::string(1, '\0'), U'\0', 1},
        {"\x7F", U'\x7F', 1},
        {"\xC2\x80", U'\u0080', 2},              // the least two-byte form
        {"\xC3\xA3o", U'\u00E3', 2},             // only the first sequence
        {"\xDF\xBF", U'\u07FF', 2},              //
        {"\xE0\xA0\x80", U'\u0800', 3},          // the least three-byte form
        {"\xE2\x82\xAC", U'\u20AC', 3},          //
        {"\xED\x9F\xBF", U'\uD7FF', 3},          // just below the surrogates
        {"\xEE\x80\x80", U'\uE000', 3},          // just above them
        {"\xEF\xBF\xBF", U'\uFFFF', 3},          //
        {"\xF0\x90\x80\x80", U'\U00010000', 4},  // the least four-byte form
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},  // the last code point
        {"", std::nullopt},                      //
        {"\x80", std::nullopt},                  // a continuation byte alone
        {"\xBF", std::nullopt},                  //
        {"\xC0\x80", std::nullopt},              // overlong NUL
        {"\xC1\xBF", std::nullopt},              // overlong
        {"\xE0\x9F\xBF", std::nullopt},          // overlong
        {"\xF0\x8F\xBF\xBF", std::nullopt},      // overlong
        {"\xED\xA0\x80", std::nullopt},          // high surrogate
        {"\xED\xBF\xBF", std::nullopt},          // low surrogate
        {"\xF4\x90\x80\x80", std::nullopt},      // above U+10FFFF
        {"\xF5\x80\x80\x80", std::nullopt},      //
        {"\xF8\x88\x80\x80\x80", std::nullopt},  // five-byte forms do not exist
        {"\xFE", std::nullopt},                  //
        {"\xFF", std::nullopt},                  //
        {"\xC3", std::nullopt},                  // cut short
        {"\xE2\x82", std::nullopt},              //
        {"\xF0\x9F\x98", std::nullopt},          //
        {"\xC3(", std::nullopt},                 // not a continuation byte
        {"\xE2\x28\xAC", std::nullopt},          //
        {"\xF0\x9F\x98\xC0", std::nullopt},      //
    };
    for (const Case& c : cases) {
        const auto decoded = utf8::decode(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.codePoint.has_value()) << testing::PrintToString(c.bytes);
        if (decoded) {
            EXPECT_EQ(decoded->codePoint, *c.codePoint) << testing::PrintToString(c.bytes);
            EXPECT_EQ(decoded->length, c.length) << testing::PrintToString(c.bytes);
        }
    }
}

TEST(Utf8Test, EncodesWhatItDecodesAtEveryLengthBoundary) {
    for (const char32_t codePoint : {U'\0', U'\x7F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                                     U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        std::string bytes = "x";
        utf8::append(bytes, codePoint);
        ASSERT_EQ(bytes.size() - 1, utf8::encodedLength(codePoint)) << std::uint32_t(codePoint);
        const auto decoded = utf8::decode(std::string_view(bytes).substr(1));
        ASSERT_TRUE(decoded.has_value()) << std::uint32_t(codePoint);
        EXPECT_EQ(decoded->codePoint, codePoint);
        EXPECT_EQ(decoded->length, bytes.size() - 1);
    }
}

TEST(Utf8Test, ValidOnlyWhenEverySequenceIs) {
    EXPECT_TRUE(utf8::isValid(""));
    EXPECT_TRUE(utf8::isValid("CAF\xC3\x89 \xE2\x82\xAC \xF0\x9F\x98\x80"));
    EXPECT_TRUE(utf8::isValid(std::string("a\0b", 3)));
    EXPECT_FALSE(utf8::isValid("CAF\xC9"));                   // windows-1252, not UTF-8
    EXPECT_FALSE(utf8::isValid("abc\xE2\x82"));               // cut short at the end
    EXPECT_FALSE(utf8::isValid("\xED\xA0\x80\xED\xB0\x80"));  // a surrogate pair encoded one by one
}

TEST(Utf8Test, Utf16ToUtf8) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", ""},
        {u"CAFE", "CAFE"},
        {u"Versão", "Vers\xC3\xA3o"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},  // lone high surrogate
        {std::u16string(1, char16_t(0xDC00)) + u"a",
         "\xEF\xBF\xBD"
         "a"},
    };
    for (const auto& [text, bytes] : cases) {
        ASSERT_EQ(utf8::fromUtf16(text), bytes);
    }
}

TEST(Utf8Test, Utf8ToUtf16ReplacesWhatIsInvalid) {
    const std::u16string bad(1, char16_t(0xFFFD));
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"789", u"789"},
        {"Vers\xC3\xA3o", u"Versão"},
        {"p\xc3\xa3o \xf0\x9f\x98\x80", u"p\u00e3o \U0001F600"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC3", bad},                                // cut short
        {"\xC3(", bad + u"("},                        // not a continuation byte
        {"\xC0\xAF", bad + bad},                      // overlong
        {"\xED\xA0\x80", bad + bad + bad},            // an encoded surrogate
        {"\xF4\x90\x80\x80", bad + bad + bad + bad},  // beyond U+10FFFF
        {"\xFF", bad},
        {"a\x80"
         "b",
         u"a" + bad + u"b"},
    };
    for (const auto& [bytes, text] : cases) {
        ASSERT_EQ(utf8::toUtf16(bytes), text) << bytes;
    }
}

}  // namespace

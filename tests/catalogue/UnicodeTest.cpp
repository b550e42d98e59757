#include "Unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace consulta::catalogue;

TEST(Unicode, Utf16ToUtf8) {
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
    for (const auto& [text, utf8] : cases) {
        ASSERT_EQ(unicode::toUtf8(text), utf8);
    }
}

TEST(Unicode, Utf8ToUtf16ReplacesWhatIsInvalid) {
    const std::u16string bad(1, char16_t(0xFFFD));
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"Vers\xC3\xA3o", u"Versão"},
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
    for (const auto& [utf8, text] : cases) {
        ASSERT_EQ(unicode::fromUtf8(utf8), text) << utf8;
    }
}

TEST(Unicode, DecimalText) {
    ASSERT_EQ(unicode::decimal(0), u"0");
    ASSERT_EQ(unicode::decimal(-1), u"-1");
    ASSERT_EQ(unicode::decimal(65535), u"65535");
    ASSERT_EQ(unicode::decimal(INT64_MIN), u"-9223372036854775808");
}

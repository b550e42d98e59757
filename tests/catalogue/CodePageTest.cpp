#include "catalogue/CodePage.h"

#include <gtest/gtest.h>

using namespace consulta::catalogue;

TEST(CodePageTest, EveryByteRoundTrips) {
    for (unsigned b = 0; b < 256; ++b) {
        const char16_t ch = codepage::toUtf16Char(static_cast<unsigned char>(b));
        ASSERT_EQ(static_cast<unsigned char>(codepage::fromUtf16Char(ch)), b) << "byte " << b;
    }
    std::string all;
    for (unsigned b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    ASSERT_EQ(codepage::fromUtf16(codepage::toUtf16(all)), all);
}

TEST(CodePageTest, HighRangeCharacters) {
    const std::pair<unsigned char, char16_t> cases[] = {
        {0x80, u'\u20AC'},
        {0x8A, u'\u0160'},
        {0x99, u'\u2122'},
        {0x9F, u'\u0178'},
        {0xA0, u'\u00A0'},
        {0xC7, u'\u00C7'},
        {0xE3, u'\u00E3'},
        {0xFF, u'\u00FF'},
        // The five bytes without a character stand for the C1 control of the same value.
        {0x81, u'\u0081'},
        {0x8D, u'\u008D'},
        {0x8F, u'\u008F'},
        {0x90, u'\u0090'},
        {0x9D, u'\u009D'},
    };
    for (const auto& [byte, ch] : cases) {
        ASSERT_EQ(codepage::toUtf16Char(byte), ch) << int(byte);
        ASSERT_EQ(static_cast<unsigned char>(codepage::fromUtf16Char(ch)), byte) << int(byte);
    }
}

TEST(CodePageTest, MissingCharactersBecomeTheDefault) {
    // C1 controls that the page maps elsewhere, characters outside it, lone surrogates.
    for (char16_t ch :
         {u'\u0080', u'\u009F', u'\u0100', u'\u20AD', u'\uFFFD', char16_t(0xD800), char16_t(0xDC00)}) {
        ASSERT_EQ(codepage::fromUtf16Char(ch), codepage::kDefaultChar) << int(ch);
    }
    ASSERT_EQ(codepage::fromUtf16(u"A\u0100B"), "A?B");
    // A surrogate pair is one character, so one default character.
    ASSERT_EQ(codepage::fromUtf16(u"a\U0001F600b"), "a?b");
    ASSERT_EQ(codepage::fromUtf16(std::u16string{u'a', char16_t(0xD83D)}), "a?");
    ASSERT_EQ(codepage::fromUtf16(u"CAF\u00C9 \u20AC"), "CAF\xC9 \x80");
    ASSERT_EQ(codepage::toUtf16(std::string_view("A\0B", 3)), (std::u16string{u'A', u'\0', u'B'}));
}

#include "catalogue/CodePage.h"

#include <array>

#include "common/Utf8.h"

namespace consulta::catalogue::codepage {
namespace {

// 0x80-0x9F are the only bytes that differ from Latin-1. The five bytes the page leaves
// undefined map to the C1 control of the same value both ways, so every byte survives a
// round trip through UTF-16 and a file written back keeps exactly what it read.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr std::array<char16_t, 256> makeToUtf16() {
    std::array<char16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        table[i] = static_cast<char16_t>(i);
    }
    for (unsigned i = 0; i < kHigh.size(); ++i) {
        table[0x80 + i] = kHigh[i];
    }
    return table;
}

constexpr std::array<char16_t, 256> kToUtf16 = makeToUtf16();

}  // namespace

char16_t toUtf16Char(unsigned char byte) {
    return kToUtf16[byte];
}

char fromUtf16Char(char16_t ch) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
        return static_cast<char>(ch);
    }
    // Only 32 characters live at 0x80-0x9F; a search over them is cheaper than a reverse table.
    for (unsigned i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == ch) {
            return static_cast<char>(0x80 + i);
        }
    }
    return kDefaultChar;
}

std::u16string toUtf16(std::string_view bytes) {
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[i] = kToUtf16[static_cast<unsigned char>(bytes[i])];
    }
    return text;
}

std::string fromUtf16(std::u16string_view text) {
    std::string bytes;
    appendFromUtf16(bytes, text);
    return bytes;
}

void appendFromUtf16(std::string& out, std::u16string_view text) {
    out.reserve(out.size() + text.size());
    // A pair is one character outside the page: one default character, not two; U+FFFD, which
    // stands for a lone surrogate, is outside the page too.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] < 0x80) {  // most of a shop's text
            out.push_back(static_cast<char>(text[i++]));
            continue;
        }
        const auto character = common::utf8::decodeUtf16(text[i], i + 1 < text.size() ? text[i + 1] : u'\0');
        out.push_back(character.codePoint > 0xFFFF
                          ? kDefaultChar
                          : fromUtf16Char(static_cast<char16_t>(character.codePoint)));
        i += character.length;
    }
}

}  // namespace consulta::catalogue::codepage

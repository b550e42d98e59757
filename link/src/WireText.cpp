#include "link/src/WireText.h"

#include "common/CharacterClass.h"
#include "common/Utf8.h"

namespace termlink {

namespace {

namespace utf8 = consulta::common::utf8;
namespace charclass = consulta::common::charclass;

// Line and paragraph separators break lines on many displays, so they count as line breaks.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

TextError checkWireText(std::string_view text) {
    bool fieldStart = true;
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = utf8::decode(text.substr(at));
        if (!decoded) {
            return TextError::InvalidUtf8;
        }
        at += decoded->length;
        const char32_t c = decoded->codePoint;
        if (c == U'\t') {
            fieldStart = true;
            continue;
        }
        if (isControl(c)) {
            return TextError::ControlCharacter;
        }
        if (charclass::isFormatCharacter(c)) {
            return TextError::FormatCharacter;
        }
        if (fieldStart && charclass::isCombiningMark(c)) {
            return TextError::UnpairedMark;
        }
        fieldStart = false;
    }
    return TextError::None;
}

std::string toWireField(const char16_t* text, std::size_t maxBytes) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    // Every unit kept gives at least one byte, so this reads all there is to keep but for texts
    // made mostly of characters left out. text[i + 1] is at worst the terminating zero.
    const std::size_t mostUnits = 2 * maxBytes;
    for (std::size_t i = 0; text[i] != 0 && i < mostUnits;) {
        const utf8::Utf16Character character = utf8::decodeUtf16(text[i], text[i + 1]);
        i += character.length;
        char32_t cp = character.codePoint;
        if (charclass::isFormatCharacter(cp) || (out.empty() && charclass::isCombiningMark(cp))) {
            continue;  // invisible, or nothing to combine with: the text reads the same without it
        }
        if (isControl(cp)) {
            cp = U' ';
        }
        if (out.size() + utf8::encodedLength(cp) > maxBytes) {
            break;
        }
        utf8::append(out, cp);
    }
    return out;
}

}  // namespace termlink

#include "WireText.h"

#include "Utf8.h"

namespace termlink {

namespace {

namespace utf8 = consulta::common::utf8;

// Line and paragraph separators break lines on many displays, so they count as line breaks.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

TextError checkWireText(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = utf8::decode(text.substr(at));
        if (!decoded) {
            return TextError::InvalidUtf8;
        }
        if (decoded->codePoint != U'\t' && isControl(decoded->codePoint)) {
            return TextError::ControlCharacter;
        }
        at += decoded->length;
    }
    return TextError::None;
}

std::string toWireField(const char16_t* text, std::size_t maxBytes) {
    std::string out;
    if (text == nullptr) {
        return out;
    }
    // text[i + 1] is at worst the terminating zero.
    for (std::size_t i = 0; text[i] != 0;) {
        const utf8::Utf16Character character = utf8::decodeUtf16(text[i], text[i + 1]);
        i += character.length;
        char32_t cp = character.codePoint;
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

#include "common/WireField.h"

#include "common/CharacterClass.h"
#include "common/Utf8.h"

namespace consulta::common::wirefield {

bool isLineBreakOrControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

std::string fromUtf16(std::u16string_view text, std::size_t maxBytes) {
    std::string out;
    // Every unit kept gives at least one byte, so this reads all there is to keep but for texts
    // made mostly of characters left out.
    const std::size_t mostUnits = 2 * maxBytes;
    for (std::size_t i = 0; i < text.size() && i < mostUnits;) {
        const utf8::Utf16Character character =
            utf8::decodeUtf16(text[i], i + 1 < text.size() ? text[i + 1] : 0);
        i += character.length;
        char32_t cp = character.codePoint;
        if (charclass::isFormatCharacter(cp) || (out.empty() && charclass::isCombiningMark(cp))) {
            continue;  // invisible, or nothing to combine with: the text reads the same without it
        }
        if (isLineBreakOrControl(cp)) {
            cp = U' ';
        }
        if (out.size() + utf8::encodedLength(cp) > maxBytes) {
            break;
        }
        utf8::append(out, cp);
    }
    return out;
}

}  // namespace consulta::common::wirefield

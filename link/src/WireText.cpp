#include "link/src/WireText.h"

#include "common/CharacterClass.h"
#include "common/Utf8.h"
#include "common/WireField.h"

namespace termlink {

namespace {

namespace utf8 = consulta::common::utf8;
namespace charclass = consulta::common::charclass;
namespace wirefield = consulta::common::wirefield;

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
        if (wirefield::isLineBreakOrControl(c)) {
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
    if (text == nullptr) {
        return {};
    }
    // No further than the field's rule reads: twice the limit, and one unit to pair a surrogate.
    const std::size_t mostUnits = 2 * maxBytes + 1;
    std::size_t length = 0;
    while (length < mostUnits && text[length] != 0) {
        ++length;
    }
    return wirefield::fromUtf16(std::u16string_view(text, length), maxBytes);
}

}  // namespace termlink

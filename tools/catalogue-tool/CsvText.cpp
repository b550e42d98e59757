/*
 * Decodes CSV bytes to UTF-16 and reports the encoding found, trying UTF-8 before windows-1252.
 */
#include "CsvText.h"

#include "CodePage.h"
#include "Utf8.h"

namespace consulta::cataloguetool::csvtext {

DecodedText decode(std::string_view bytes) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) {
        return {common::utf8::toUtf16(bytes.substr(kByteOrderMark.size())), Encoding::Utf8};
    }
    // Plain ASCII is valid UTF-8 too, so it is reported as Utf8.
    if (common::utf8::isValid(bytes)) {
        return {common::utf8::toUtf16(bytes), Encoding::Utf8};
    }
    return {catalogue::codepage::toUtf16(bytes), Encoding::Windows1252};
}

}  // namespace consulta::cataloguetool::csvtext

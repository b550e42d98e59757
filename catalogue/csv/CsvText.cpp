/*
 * Turns the raw bytes of a list into UTF-16 text by trying the encodings from the surest sign to
 * the weakest: a UTF-16 mark, a UTF-8 mark, bytes that are valid UTF-8 throughout, and
 * windows-1252 for what is left.
 */
#include "catalogue/csv/CsvText.h"

#include "catalogue/CodePage.h"
#include "common/Utf8.h"

namespace consulta::catalogue::csv::csvtext {

namespace {

// Code units as they are: a lone surrogate becomes U+FFFD when the text is converted further.
std::u16string fromUtf16(std::string_view bytes, bool bigEndian) {
    std::u16string text;
    text.reserve(bytes.size() / 2 + 1);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        text += static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    // An odd length leaves one byte without its pair; it becomes U+FFFD, so the cut stays visible
    // in the text.
    if (bytes.size() % 2 != 0) {
        text += u'\uFFFD';
    }
    return text;
}

}  // namespace

DecodedText decode(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        return {fromUtf16(bytes.substr(2), bytes[0] == '\xFE'), Encoding::Utf16};
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) {
        return {common::utf8::toUtf16(bytes.substr(kByteOrderMark.size())), Encoding::Utf8};
    }
    if (common::utf8::isValid(bytes)) {
        return {common::utf8::toUtf16(bytes), Encoding::Utf8};
    }
    // An "é" saved as the single byte E9 before a separator is not valid UTF-8, so such a file
    // ends up here.
    return {catalogue::codepage::toUtf16(bytes), Encoding::Windows1252};
}

}  // namespace consulta::catalogue::csv::csvtext

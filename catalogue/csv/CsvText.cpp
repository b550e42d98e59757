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
    if (bytes.size() % 2 != 0) {
        text += u'\uFFFD';
    }
    return text;
}

// How long the valid UTF-8 sequence of two to four bytes at `at` is; 0 when there is none.
std::size_t multiByteAt(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || at + length > bytes.size()) {
        return 0;
    }
    return common::utf8::isValid(bytes.substr(at, length)) ? length : 0;
}

// The line of the first byte that is not UTF-8, when the file also holds a valid UTF-8
// character of more than one byte: a file that is neither all UTF-8 nor windows-1252.
std::optional<std::size_t> mixedLine(std::string_view bytes) {
    bool multiByte = false;
    std::optional<std::size_t> firstBad;
    std::size_t line = 1;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            line += byte == '\n' || (byte == '\r' && (at + 1 == bytes.size() || bytes[at + 1] != '\n'));
            ++at;
        } else if (const std::size_t length = multiByteAt(bytes, at); length > 0) {
            multiByte = true;
            at += length;
        } else {
            if (!firstBad) {
                firstBad = line;
            }
            ++at;
        }
        if (multiByte && firstBad) {
            return firstBad;
        }
    }
    return std::nullopt;
}

}  // namespace

DecodedText decode(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        return {fromUtf16(bytes.substr(2), bytes[0] == '\xFE'), Encoding::Utf16, std::nullopt};
    }
    if (common::utf8::isValid(bytes)) {
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (bytes.starts_with(kByteOrderMark)) {
            bytes.remove_prefix(kByteOrderMark.size());
        }
        return {common::utf8::toUtf16(bytes), Encoding::Utf8, std::nullopt};
    }
    if (const std::optional<std::size_t> line = mixedLine(bytes)) {
        return {{}, Encoding::Utf8, line};
    }
    return {catalogue::codepage::toUtf16(bytes), Encoding::Windows1252, std::nullopt};
}

}  // namespace consulta::catalogue::csv::csvtext

// The text of a CSV file as a spreadsheet saved it, one encoding for the whole file: UTF-8
// (with or without a byte-order mark) when every byte of it is valid UTF-8, else
// windows-1252, as spreadsheets on Brazilian PCs save; UTF-16 with its byte-order mark too
// (Excel's "Unicode text", TAB-separated). A file that is neither (valid UTF-8 characters
// beside bytes UTF-8 does not have: two files pasted together) is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace consulta::catalogue::csv::csvtext {

enum class Encoding { Utf8, Windows1252, Utf16 };

struct DecodedText {
    std::u16string text;  // without the byte-order mark
    Encoding encoding = Encoding::Utf8;
    // Set when the file mixes the two: the line (from 1) of the first byte UTF-8 does not
    // have; `text` is empty then.
    std::optional<std::size_t> mixedAtLine;
};

// A blank as spreadsheets leave them around a cell's text: space, TAB, no-break space and the
// narrow no-break space of some currency formats. The one rule for every column, and for the
// writer's quoting.
constexpr bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u202F';
}

// A byte-order mark settles UTF-16 (a lone surrogate becomes U+FFFD, which no product field
// can hold, so the reader names its line); UTF-8's mark is a UTF-8 character like any other.
DecodedText decode(std::string_view bytes);

}  // namespace consulta::catalogue::csv::csvtext

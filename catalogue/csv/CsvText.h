// The text of a CSV file as a spreadsheet saved it: UTF-8 (with or without a byte-order mark)
// or, when the bytes are not valid UTF-8, windows-1252, as spreadsheets on Brazilian PCs save;
// UTF-16 with its byte-order mark too (Excel's "Unicode text", TAB-separated).
#pragma once

#include <string>
#include <string_view>

namespace consulta::catalogue::csv::csvtext {

enum class Encoding { Utf8, Windows1252, Utf16 };

struct DecodedText {
    std::u16string text;  // without the byte-order mark
    Encoding encoding = Encoding::Utf8;
};

// A byte-order mark settles UTF-8 or UTF-16 (a malformed sequence after it becomes U+FFFD,
// which no product field can hold, so the reader names its line); without one, the whole text
// must be valid UTF-8 to be read as UTF-8.
DecodedText decode(std::string_view bytes);

}  // namespace consulta::catalogue::csv::csvtext

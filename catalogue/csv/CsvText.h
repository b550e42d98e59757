// The text of a CSV file as a spreadsheet saved it, one encoding for the whole file: UTF-8
// (with or without a byte-order mark) when every byte of it is valid UTF-8, else
// windows-1252, as spreadsheets on Brazilian PCs save; UTF-16 with its byte-order mark too
// (Excel's "Unicode text", TAB-separated). A file that is neither (valid UTF-8 characters
// beside bytes UTF-8 does not have: two files pasted together) is refused.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace consulta::catalogue::csv::csvtext {

enum class Encoding { Utf8, Windows1252, Utf16LittleEndian, Utf16BigEndian };

// A blank as spreadsheets leave them around a cell's text: space, TAB, no-break space and the
// narrow no-break space of some currency formats. The one rule for every column, and for the
// writer's quoting.
constexpr bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u202F';
}

// What a file's bytes are: the encoding and the bytes after the byte-order mark.
struct Detected {
    Encoding encoding = Encoding::Utf8;
    std::string_view body;
    // Set when the file mixes the two: the line (from 1) of the first byte UTF-8 does not
    // have; nothing is to be read then.
    std::optional<std::size_t> mixedAtLine;
};

// A byte-order mark settles UTF-16; UTF-8's mark is a UTF-8 character like any other.
Detected detect(std::string_view bytes);

// The file's text as UTF-16 code units, decoded one at a time as they are read, so that no
// copy of the whole text is made. A lone surrogate or an odd last byte of UTF-16 becomes
// U+FFFD, which no product field can hold, so the reader names its line. Cheap to copy.
class Units {
public:
    explicit Units(const Detected& detected) : bytes_(detected.body), encoding_(detected.encoding) { load(); }

    bool atEnd() const { return atEnd_; }
    char16_t peek() const { return current_; }
    char16_t take() {
        const char16_t unit = current_;
        load();
        return unit;
    }

    // Appends the units from here up to the first control character (CR and LF among them)
    // or `stop`, the run of a field's text: a run of ASCII bytes at once in the 8-bit encodings.
    void appendRun(std::u16string& out, char16_t stop) {
        const bool eightBit = encoding_ == Encoding::Utf8 || encoding_ == Encoding::Windows1252;
        while (current_ >= 0x20 && current_ != stop) {  // the end too: current_ is 0 there
            if (!eightBit || current_ >= 0x80 || stop >= 0x80) {
                out += take();
                continue;
            }
            // An ASCII unit came from the byte before pos_.
            const std::size_t start = pos_ - 1;
            const std::size_t end = plainAsciiEnd(bytes_, pos_, static_cast<char>(stop));
            // Widened in place: append() from bytes would build a string of its own first.
            const std::size_t had = out.size();
            out.resize(had + (end - start));
            std::transform(bytes_.begin() + static_cast<std::ptrdiff_t>(start),
                           bytes_.begin() + static_cast<std::ptrdiff_t>(end),
                           out.begin() + static_cast<std::ptrdiff_t>(had),
                           [](char byte) { return static_cast<char16_t>(byte); });
            pos_ = end;
            load();
        }
    }

private:
    // Where the run of printable ASCII bytes but `stop` (itself ASCII) from `from` ends.
    static std::size_t plainAsciiEnd(std::string_view bytes, std::size_t from, char stop);

    void load() {
        if (pendingLow_ != 0) {
            current_ = pendingLow_;
            pendingLow_ = 0;
            return;
        }
        if (pos_ >= bytes_.size()) {
            atEnd_ = true;
            current_ = 0;
            return;
        }
        const auto byte = static_cast<unsigned char>(bytes_[pos_]);
        if (byte < 0x80 && (encoding_ == Encoding::Utf8 || encoding_ == Encoding::Windows1252)) {
            current_ = byte;
            ++pos_;
            return;
        }
        loadOther();
    }
    void loadOther();

    std::string_view bytes_;
    Encoding encoding_;
    std::size_t pos_ = 0;
    char16_t current_ = 0;
    char16_t pendingLow_ = 0;  // the second half of a pair from UTF-8
    bool atEnd_ = false;
};

}  // namespace consulta::catalogue::csv::csvtext

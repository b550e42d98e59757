#include "catalogue/csv/CsvText.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "catalogue/CodePage.h"
#include "common/Utf8.h"

namespace consulta::catalogue::csv::csvtext {

namespace {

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

Detected detect(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE")) {
        return {Encoding::Utf16LittleEndian, bytes.substr(2), std::nullopt};
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return {Encoding::Utf16BigEndian, bytes.substr(2), std::nullopt};
    }
    if (common::utf8::isValid(bytes)) {
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (bytes.starts_with(kByteOrderMark)) {
            bytes.remove_prefix(kByteOrderMark.size());
        }
        return {Encoding::Utf8, bytes, std::nullopt};
    }
    if (const std::optional<std::size_t> line = mixedLine(bytes)) {
        return {Encoding::Utf8, {}, line};
    }
    return {Encoding::Windows1252, bytes, std::nullopt};
}

std::size_t Units::plainAsciiEnd(std::string_view bytes, std::size_t from, char stop) {
    const auto stopByte = static_cast<unsigned char>(stop);
    std::size_t at = from;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time, a field's text being most of a list. A byte gets its high bit
        // set in `marked` when it is 0x80 or more, below 0x20 (the subtraction borrows) or
        // `stop` (zero once xored, so that subtracting one borrows); a borrow only changes the
        // bytes after the one that made it, so the first byte marked is the run's end.
        constexpr std::uint64_t kOnes = 0x0101010101010101;
        constexpr std::uint64_t kHighBits = 0x8080808080808080;
        for (; at + sizeof(std::uint64_t) <= bytes.size(); at += sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data() + at, sizeof word);
            const std::uint64_t stops = word ^ (kOnes * stopByte);
            const std::uint64_t marked =
                (word | (word - kOnes * 0x20) | ((stops - kOnes) & ~stops)) & kHighBits;
            if (marked != 0) {
                return at + static_cast<std::size_t>(std::countr_zero(marked)) / 8;
            }
        }
    }
    auto isPlain = [stopByte](char byte) {
        const auto c = static_cast<unsigned char>(byte);
        return c >= 0x20 && c < 0x80 && c != stopByte;
    };
    while (at < bytes.size() && isPlain(bytes[at])) {
        ++at;
    }
    return at;
}

void Units::loadOther() {
    const auto byte = static_cast<unsigned char>(bytes_[pos_]);
    switch (encoding_) {
        case Encoding::Windows1252:
            current_ = catalogue::codepage::toUtf16Char(byte);
            ++pos_;
            return;
        case Encoding::Utf8: {
            // Checked whole before: a sequence that is not well formed cannot come.
            const auto decoded = common::utf8::decode(bytes_.substr(pos_));
            const char32_t point = decoded ? decoded->codePoint : common::utf8::kReplacement;
            pos_ += decoded ? decoded->length : 1;
            if (point > 0xFFFF) {
                current_ = static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
                pendingLow_ = static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
            } else {
                current_ = static_cast<char16_t>(point);
            }
            return;
        }
        case Encoding::Utf16LittleEndian:
        case Encoding::Utf16BigEndian: {
            if (pos_ + 1 >= bytes_.size()) {
                current_ = u'\uFFFD';
                pos_ = bytes_.size();
                return;
            }
            const auto first = static_cast<unsigned char>(bytes_[pos_]);
            const auto second = static_cast<unsigned char>(bytes_[pos_ + 1]);
            current_ = static_cast<char16_t>(encoding_ == Encoding::Utf16BigEndian ? (first << 8) | second
                                                                                   : (second << 8) | first);
            pos_ += 2;
            return;
        }
    }
}

}  // namespace consulta::catalogue::csv::csvtext

/*
 * Converts between UTF-8 and UTF-16 one character at a time. Validation and the conversion to
 * UTF-16 both go through decode(), so they agree on what is well formed; they differ in that
 * isValid() stops at the first bad sequence while toUtf16() replaces and goes on. The other
 * direction pairs surrogates first and then encodes through append(). No state is kept between
 * calls.
 */
#include "common/Utf8.h"

namespace consulta::common::utf8 {

namespace {

void appendUtf16(std::u16string& out, char32_t codePoint) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
    } else {
        // The 20 bits left are split in two halves of ten: U+1F600 leaves 0xF600, giving 0xD83D
        // and 0xDE00.
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (codePoint & 0x3FF)));
    }
}

}  // namespace

std::optional<Decoded> decode(std::string_view bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const auto byte = [bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return Decoded{lead, 1};
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t shortest = 0;  // the least code point that needs this many bytes
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1F, shortest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, shortest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, shortest = 0x10000;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above can't lead a sequence.
        return std::nullopt;
    }
    // Checked before the loop, which would otherwise index past the end of the view.
    if (bytes.size() < length) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
    }
    // The bit patterns alone let these through: C0 80 decodes to 0, below the 0x80 that two bytes
    // require, and ED A0 80 to the surrogate 0xD800.
    if (codePoint < shortest || codePoint > 0x10FFFF || isSurrogate(codePoint)) {
        return std::nullopt;
    }
    return Decoded{codePoint, length};
}

bool isValid(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        // Most text is ASCII: step over it without decoding.
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const auto decoded = decode(bytes.substr(at));
        if (!decoded) {
            return false;
        }
        at += decoded->length;
    }
    return true;
}

std::size_t encodedLength(char32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// The lead byte carries the top bits and the sequence length, each later byte six more bits:
// U+00E9 becomes C3 A9.
void append(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::u16string toUtf16(std::string_view bytes) {
    std::u16string out;
    // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto decoded = decode(bytes.substr(at));
        appendUtf16(out, decoded ? decoded->codePoint : kReplacement);
        // Stepping a single byte after a failure keeps good text that follows a cut-short
        // sequence: E2 82 41 gives two U+FFFD and then "A".
        at += decoded ? decoded->length : 1;
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFromUtf16(out, text);
    return out;
}

void appendFromUtf16(std::string& out, std::u16string_view text) {
    // A lower bound, exact for ASCII; other characters take more bytes than units, so the string
    // may still grow.
    out.reserve(out.size() + text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] < 0x80) {  // the usual case: a barcode, an address, a price
            out.push_back(static_cast<char>(text[at++]));
            continue;
        }
        const Utf16Character character = decodeUtf16(text[at], at + 1 < text.size() ? text[at + 1] : u'\0');
        append(out, character.codePoint);
        at += character.length;
    }
}

}  // namespace consulta::common::utf8

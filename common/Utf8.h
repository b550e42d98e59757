// The one UTF-8 codec. Readers with their own acceptance rules decode one sequence at a time
// and learn exactly whether it is well formed; the lenient callers convert whole texts and get
// U+FFFD wherever the input is not.
//
// Well formed means the Unicode standard's rule: the shortest form only, no encoded surrogate
// (U+D800-U+DFFF), nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace consulta::common::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

struct Decoded {
    char32_t codePoint;
    std::size_t length;  // bytes taken, 1 to 4
};

// The sequence at the start of `bytes`; nothing when `bytes` is empty or does not start with a
// well-formed sequence (a cut-short one included).
std::optional<Decoded> decode(std::string_view bytes);

// Every byte of `bytes` belongs to a well-formed sequence.
bool isValid(std::string_view bytes);

// How many bytes append() writes for the code point: 1 to 4.
std::size_t encodedLength(char32_t codePoint);

// Appends one code point, which must be a scalar value (no surrogate, at most U+10FFFF).
void append(std::string& out, char32_t codePoint);

// UTF-16 code units.
constexpr bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr bool isSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}
constexpr char32_t combineSurrogates(char16_t high, char16_t low) {
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

// One character of UTF-16 text, from its first unit and the unit after it (0 at the end of the
// text, which is no surrogate): a pair gives its code point and length 2, a lone surrogate U+FFFD.
struct Utf16Character {
    char32_t codePoint;
    std::size_t length;
};
constexpr Utf16Character decodeUtf16(char16_t unit, char16_t next) {
    if (isHighSurrogate(unit) && isLowSurrogate(next)) {
        return {combineSurrogates(unit, next), 2};
    }
    return {isSurrogate(unit) ? kReplacement : char32_t(unit), 1};
}

// Whole texts. From UTF-8, each byte that starts no well-formed sequence becomes one U+FFFD and
// decoding goes on at the next byte; from UTF-16, each lone surrogate becomes U+FFFD.
std::u16string toUtf16(std::string_view bytes);
std::string fromUtf16(std::u16string_view text);
// The same, appended to `out`: a string kept between calls costs no allocation once grown.
void appendFromUtf16(std::string& out, std::u16string_view text);

}  // namespace consulta::common::utf8

/*
 * Converts between integers and UTF-16 text. parse() does the reading and returns nothing for a
 * text it refuses, which toInt32() turns into the exception; decimal() is the way back.
 */
#include "service/IntegerText.h"

#include <charconv>
#include <optional>
#include <string>

#include "common/Errors.h"
#include "common/Utf8.h"

namespace consulta::service::integertext {
namespace {

// The 99 lies above both bases, so foreign characters fail the same test as digits too large: 'A'
// is 10 in base 16 but -1 in base 10.
int digitValue(char16_t c, int base) {
    int value = c >= u'0' && c <= u'9'   ? c - u'0'
                : c >= u'a' && c <= u'f' ? c - u'a' + 10
                : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                         : 99;
    return value < base ? value : -1;
}

std::optional<std::int32_t> parse(std::u16string_view text) {
    std::size_t at = text.find_first_not_of(u' ');
    if (at == std::u16string_view::npos) {
        return std::nullopt;
    }
    bool negative = false;
    if (text[at] == u'+' || text[at] == u'-') {
        negative = text[at] == u'-';
        ++at;
    }
    int base = 10;
    std::u16string_view rest = text.substr(at);
    if (rest.starts_with(u"0x") || rest.starts_with(u"0X")) {
        base = 16;
        at += 2;
    } else if (rest.starts_with(u"$") || rest.starts_with(u"x") || rest.starts_with(u"X")) {
        base = 16;
        at += 1;
    }
    std::u16string_view digits = text.substr(at);
    // A sign or prefix alone, such as "-" or "$", is no number.
    if (digits.empty()) {
        return std::nullopt;
    }
    // Accumulate in 64 bits; decimal values stop at the 32-bit range, hexadecimal ones at
    // eight significant digits.
    std::uint64_t value = 0;
    int significant = 0;
    for (char16_t c : digits) {
        int d = digitValue(c, base);
        if (d < 0) {
            return std::nullopt;
        }
        value = value * base + d;
        // Leading zeros do not count: "$000000001" is 1, while a ninth significant digit is
        // refused, so the value fits 32 bits.
        if (base == 16 && (significant > 0 || d != 0) && ++significant > 8) {
            return std::nullopt;
        }
        // 2147483648 passes here because it is valid after a minus sign. Testing at each digit
        // also keeps a long text from overflowing the 64 bits.
        if (base == 10 && value > 2147483648ull) {
            return std::nullopt;
        }
    }
    if (base == 10) {
        if (!negative && value > 2147483647ull) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                                  : static_cast<std::int64_t>(value));
    }
    // Hexadecimal: the 32 bits are the value, the sign negates it with 32-bit wrap-around.
    auto bits = static_cast<std::uint32_t>(value);
    // "-$1" gives FFFFFFFF, which is -1; "-$FFFFFFFF" gives 1.
    if (negative) {
        bits = 0u - bits;
    }
    return static_cast<std::int32_t>(bits);
}

}  // namespace

std::int32_t toInt32(std::u16string_view text) {
    if (auto value = parse(text)) {
        return *value;
    }
    throw common::ConversionError("''" + common::utf8::fromUtf16(text) + "'' is not a valid integer value");
}

std::u16string decimal(std::int64_t value) {
    // The longest 64-bit value takes 20 characters with its sign. to_chars writes no terminator,
    // hence the end pointer.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::u16string(buffer, end);
}

}  // namespace consulta::service::integertext

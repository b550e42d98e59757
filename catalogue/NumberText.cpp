#include "catalogue/NumberText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace consulta::catalogue::numbertext {
namespace {

constexpr int kSignificantDigits = 15;
// Integer parts longer than this, or magnitudes below 1E-5, switch the general form to exponent.
constexpr int kMinFixedPoint = -4;

// A non-negative decimal value: digits d1 d2 ... (no leading or trailing zeros) with
// `point` of them before the decimal point (may be <= 0 or beyond the digits).
struct Decimal {
    // The value is 0.d1d2... times ten to the power `point`: 1200 is "12" with point 4, 0.05 is
    // "5" with point -1. Empty digits mean zero.
    std::string digits;
    int point = 0;
    bool isZero() const { return digits.empty(); }
};

// Only `digits` shrinks; `point` counts from the left, so the value stays the same. Digits that
// are all zeros end up empty, which is what isZero() tests.
void stripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
}

// Rounded to 15 significant digits from the exact binary value: to_chars is exact, so 2.675
// (held as 2.67499999...) comes out as 2.675 and never as 2.67499999999999.
Decimal significant(double magnitude) {
    Decimal d;
    if (magnitude == 0) {
        return d;
    }
    char buf[64];
    // The precision counts the digits after the first, hence one less than the 15 wanted: 2.675
    // gives "2.67500000000000e+00", which ends as "2675" with point 1.
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                                   kSignificantDigits - 1);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    d.digits.push_back(text[0]);
    if (e > 2) {
        d.digits.append(text.substr(2, e - 2));
    }
    // from_chars takes a minus but not a plus, so the plus is stepped over.
    std::size_t expStart = e + 1;
    if (text[expStart] == '+') {
        ++expStart;
    }
    int exponent = 0;
    std::from_chars(text.data() + expStart, text.data() + text.size(), exponent);
    d.point = exponent + 1;
    stripTrailingZeros(d);
    return d;
}

// Half away from zero on the decimal digits, as a person rounds the 15-digit figure.
void roundToDecimals(Decimal& d, int decimals) {
    // Index of the first digit to drop. For 2.675 with 2 decimals it is 1 + 2 = 3; the digit there
    // is 5, so "267" becomes "268".
    const long keep = static_cast<long>(d.point) + decimals;
    if (d.isZero() || keep >= static_cast<long>(d.digits.size())) {
        return;
    }
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
    d.digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        std::size_t i = d.digits.size();
        // The carry runs left through the nines. 9.995 with 2 decimals turns "999" into "000",
        // then gains a leading 1 and a higher point: 10.00. When keep is 0 no digit is left, and
        // the same branch makes 0.5 with no decimals into 1.
        while (i > 0 && d.digits[i - 1] == '9') {
            d.digits[--i] = '0';
        }
        if (i == 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.point;
        } else {
            ++d.digits[i - 1];
        }
    }
    stripTrailingZeros(d);
}

// Positions outside the stored digits read as 0, which restores the zeros stripped at the end and
// those between the decimal point and the first digit.
char digitAt(const Decimal& d, long index) {
    if (index < 0 || index >= static_cast<long>(d.digits.size())) {
        return '0';
    }
    return d.digits[static_cast<std::size_t>(index)];
}

std::u16string integerPart(const Decimal& d, char16_t thousands) {
    std::u16string out;
    if (d.point <= 0) {
        out.push_back(u'0');
        return out;
    }
    for (int i = 0; i < d.point; ++i) {
        // A separator goes in where the digits still to come, this one included, are a multiple of
        // three: 1234567 gets them at i = 1 and i = 4. A null `thousands` turns grouping off.
        if (thousands != u'\0' && i > 0 && (d.point - i) % 3 == 0) {
            out.push_back(thousands);
        }
        out.push_back(static_cast<char16_t>(digitAt(d, i)));
    }
    return out;
}

std::u16string positional(const Decimal& d, int decimals, char16_t decimalSymbol, char16_t thousands) {
    std::u16string out = integerPart(d, thousands);
    if (decimals > 0) {
        out.push_back(decimalSymbol);
        for (int i = 0; i < decimals; ++i) {
            out.push_back(static_cast<char16_t>(digitAt(d, static_cast<long>(d.point) + i)));
        }
    }
    return out;
}

void appendAscii(std::u16string& out, std::string_view ascii) {
    out.append(ascii.begin(), ascii.end());
}

std::u16string nonFinite(double value) {
    if (std::isnan(value)) {
        return u"NAN";
    }
    return value < 0 ? u"-INF" : u"INF";
}

// Money texts never show more decimals than a double can carry, nor a negative count.
int clampDecimals(int decimals) {
    return std::clamp(decimals, 0, 18);
}

}  // namespace

std::u16string general(double value, char16_t decimalSymbol) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    const Decimal d = significant(std::fabs(value));
    if (d.isZero()) {
        return u"0";  // also for -0
    }
    std::u16string out;
    if (value < 0) {
        out.push_back(u'-');
    }
    const int count = static_cast<int>(d.digits.size());
    // 1E15 has point 16 and takes the exponent form; 0.00001 has point -4 and is still written
    // out, while 1E-6 has point -5 and is not.
    if (d.point > kSignificantDigits || d.point < kMinFixedPoint) {
        out.push_back(static_cast<char16_t>(d.digits[0]));
        if (count > 1) {
            out.push_back(decimalSymbol);
            appendAscii(out, std::string_view(d.digits).substr(1));
        }
        out.push_back(u'E');
        char buf[16];
        const auto res = std::to_chars(buf, buf + sizeof buf, d.point - 1);
        appendAscii(out, std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
        return out;
    }
    out += positional(d, std::max(0, count - d.point), decimalSymbol, u'\0');
    return out;
}

std::u16string fixed(double value, int decimals, char16_t decimalSymbol) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    decimals = clampDecimals(decimals);
    Decimal d = significant(std::fabs(value));
    roundToDecimals(d, decimals);
    std::u16string out;
    if (value < 0 && !d.isZero()) {
        out.push_back(u'-');
    }
    out += positional(d, decimals, decimalSymbol, u'\0');
    return out;
}

std::u16string currency(double value, const RegionalSettings& settings) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    const int decimals = clampDecimals(settings.currencyDecimals);
    Decimal d = significant(std::fabs(value));
    roundToDecimals(d, decimals);
    const std::u16string number =
        positional(d, decimals, settings.decimalSymbol, settings.thousandsSeparator);
    // A value that rounds to zero is shown as zero, not as a negative amount.
    const std::u16string& pattern =
        value < 0 && !d.isZero() ? settings.currencyNegative : settings.currencyPositive;
    std::u16string out = pattern;
    const std::size_t hash = out.find(u'#');
    // Only the first # is replaced; a pattern without one gets the number at its end, so the
    // amount still shows.
    if (hash == std::u16string::npos) {
        out += number;
    } else {
        out.replace(hash, 1, number);
    }
    return out;
}

std::optional<double> parseDecimal(std::u16string_view text, char16_t decimalSymbol) {
    // Normalised to the C form that from_chars reads, so the result is exactly its answer.
    std::string normal;
    normal.reserve(text.size() + 2);
    std::size_t i = 0;
    auto isDigit = [&](std::size_t at) { return at < text.size() && text[at] >= u'0' && text[at] <= u'9'; };
    auto takeDigits = [&] {
        const std::size_t start = i;
        while (isDigit(i)) {
            normal.push_back(static_cast<char>(text[i++]));
        }
        return i - start;
    };
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-') {
            normal.push_back('-');
        }
        ++i;
    }
    normal.push_back('0');  // so ",5" and "5," both read as plain decimals
    std::size_t mantissaDigits = takeDigits();
    if (i < text.size() && text[i] == decimalSymbol) {
        ++i;
        normal.push_back('.');
        mantissaDigits += takeDigits();
    }
    // Needed because of the 0 put in front: without this test an empty text, a lone sign or a lone
    // decimal symbol would read as zero.
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        normal.push_back('e');
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
            normal.push_back(static_cast<char>(text[i++]));
        }
        if (takeDigits() == 0) {
            return std::nullopt;
        }
    }
    // Anything left over, such as a space or a thousands separator, refuses the whole text: with a
    // comma as decimal symbol, 1.234,5 stops at the dot.
    if (i != text.size()) {
        return std::nullopt;
    }
    double value = 0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // For a number out of range, such as 1E999, from_chars reports an error, and the text is
    // refused instead of becoming infinity.
    if (res.ec != std::errc() || res.ptr != normal.data() + normal.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string shortest(double value, char decimalSeparator) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

}  // namespace consulta::catalogue::numbertext

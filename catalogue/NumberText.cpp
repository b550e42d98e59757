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
    std::string digits;
    int point = 0;
    bool isZero() const { return digits.empty(); }
};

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
    const auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                                   kSignificantDigits - 1);
    const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = text.find('e');
    d.digits.push_back(text[0]);
    if (e > 2) {
        d.digits.append(text.substr(2, e - 2));
    }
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

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// 10 to the power -4 to 16.
double powerOfTen(int exponent) {
    static constexpr double kNegative[] = {1, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5};
    return exponent >= 0 ? kPowersOfTen[exponent] : kNegative[-exponent];
}

constexpr std::array<char, 200> makeDigitPairs() {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}
constexpr std::array<char, 200> kDigitPairs = makeDigitPairs();

void writeEightDigits(char* out, std::uint32_t n) {
    for (int i = 6; i >= 0; i -= 2) {
        std::memcpy(out + i, &kDigitPairs[2 * (n % 100)], 2);
        n /= 100;
    }
}

// %.16g of a value whose 16-digit form is positional (magnitudes from 1E-4 below 1E16), computed
// from the exact binary value: the value times the power of ten that puts the 16th digit at the
// units is held exactly as hi + lo, then rounded to an integer. Answers nullptr, for the
// library's conversion to handle, when the rounding is too close to a tie to decide here or the
// value lies outside that range; the general conversion takes about twice as long, and the
// product file holds one price per record.
char* writeSixteenDigitsFixed(char* out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-4 && magnitude < 1e16)) {
        return nullptr;
    }
    // log10(2) = 0.30103: a first guess from the binary exponent, right or one too low.
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binaryExponent = static_cast<int>(bits >> 52) - 1023;
    int exponent = binaryExponent * 78913 >> 18;
    if (exponent < 15 && magnitude >= powerOfTen(exponent + 1)) {
        ++exponent;
    }
    const double scale = kPowersOfTen[15 - exponent];
    const double hi = magnitude * scale;
    const double lo = std::fma(magnitude, scale, -hi);
    // The exponent is right only when the scaled value has 16 integer digits.
    if (!(hi > 1e15 || (hi == 1e15 && lo >= 0)) || hi >= 1e16) {
        return nullptr;
    }
    const auto whole = static_cast<std::uint64_t>(hi);
    const double fraction = (hi - static_cast<double>(whole)) + lo;  // within (-1, 2)
    const int carry = fraction < -0.5 ? -1 : fraction < 0.5 ? 0 : fraction < 1.5 ? 1 : 2;
    if (std::fabs(fraction - carry) > 0.5 - 1e-6) {
        return nullptr;
    }
    std::uint64_t digits = whole + static_cast<std::uint64_t>(static_cast<std::int64_t>(carry));
    if (digits == 10'000'000'000'000'000) {
        if (exponent == 15) {
            return nullptr;
        }
        digits = 1'000'000'000'000'000;
        ++exponent;
    }
    char text[16];
    writeEightDigits(text, static_cast<std::uint32_t>(digits / 100'000'000));
    writeEightDigits(text + 8, static_cast<std::uint32_t>(digits % 100'000'000));
    // Prices end in many zeros: the second half is checked at once.
    int significant = std::memcmp(text + 8, "00000000", 8) == 0 ? 8 : 16;
    while (text[significant - 1] == '0') {
        --significant;
    }
    if (value < 0) {
        *out++ = '-';
    }
    if (exponent >= 0) {
        const int integerDigits = exponent + 1;
        out = std::copy(text, text + integerDigits, out);
        if (significant > integerDigits) {
            *out++ = '.';
            out = std::copy(text + integerDigits, text + significant, out);
        }
        return out;
    }
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -exponent - 1, '0');
    return std::copy(text, text + significant, out);
}

// "-ddd.ddd" with at most 15 digits: the digits as an integer and the power of ten are both
// exact doubles, so one division gives the correctly rounded value, as from_chars would.
// nullopt for anything else, which from_chars then reads.
std::optional<double> parseShortDecimal(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    i += negative ? 1 : 0;
    std::uint64_t digits = 0;
    int count = 0;
    int decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point && count > 0) {
            point = true;
            continue;
        }
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit > 9 || ++count > 15) {
            return std::nullopt;
        }
        digits = digits * 10 + digit;
        decimals += point ? 1 : 0;
    }
    if (count == 0 || (point && decimals == 0)) {
        return std::nullopt;
    }
    const double value = static_cast<double>(digits) / kPowersOfTen[decimals];
    return negative ? -value : value;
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
    if (i != text.size()) {
        return std::nullopt;
    }
    double value = 0;
    const auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (res.ec != std::errc() || res.ptr != normal.data() + normal.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string fileMoney(double value) {
    char buf[kFileMoneyMaxSize];
    return std::string(buf, writeFileMoney(buf, value));
}

namespace {

// Whole cents, the usual price: the exact value lies within a few units of the 17th digit of
// a whole number of cents, so its 16-digit rounding is that number; nullptr when the value is
// not that close to one.
char* writeWholeCents(char* out, double value) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 0.01 && magnitude < 1e13)) {
        return nullptr;
    }
    const double cents = std::nearbyint(magnitude * 100);
    const double residual = std::fma(magnitude, 100, -cents);  // exact: 100 x the distance in value
    const auto whole = static_cast<std::uint64_t>(cents);
    // Half a unit of the 16th digit is 0.5 * 10^(digits - 16) cents; a margin covers the
    // rounding of the comparison itself.
    int digits = 1;
    for (std::uint64_t rest = whole; rest >= 10; rest /= 10) {
        ++digits;
    }
    if (!(std::fabs(residual) * kPowersOfTen[16 - digits] < 0.45)) {
        return nullptr;
    }
    // A value just below a power of ten has one digit fewer before its 16th.
    if (residual < 0 && whole == static_cast<std::uint64_t>(kPowersOfTen[digits - 1])) {
        return nullptr;
    }
    if (value < 0) {
        *out++ = '-';
    }
    out = std::to_chars(out, out + 20, whole / 100).ptr;
    const auto fraction = static_cast<unsigned>(whole % 100);
    if (fraction != 0) {
        *out++ = '.';
        *out++ = static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            *out++ = static_cast<char>('0' + fraction % 10);
        }
    }
    return out;
}

}  // namespace

char* writeFileMoney(char* out, double value) {
    if (char* end = writeWholeCents(out, value)) {
        return end;
    }
    if (char* end = writeSixteenDigitsFixed(out, value)) {
        return end;
    }
    // to_chars with precision 16 in general form is defined as printf's %.16g in the C locale.
    return std::to_chars(out, out + kFileMoneyMaxSize, value, std::chars_format::general, 16).ptr;
}

namespace {

// Whether a decimal number that from_chars found out of range is, in magnitude, at most
// 1.797693134862316e308: the largest double as 16 significant digits give it, a little beyond
// the double itself.
bool isTheLargestDoubleRounded(std::string_view number) {
    constexpr std::string_view kDigits = "1797693134862316";
    constexpr long kExponent = 309;  // the value is 0.1797693134862316 x 10^309
    if (number.starts_with('-')) {
        number.remove_prefix(1);
    }
    std::string digits;
    long exponent = 0;
    bool point = false;
    std::size_t i = 0;
    for (; i < number.size() && (number[i] == '.' || (number[i] >= '0' && number[i] <= '9')); ++i) {
        if (number[i] == '.') {
            point = true;
        } else if (digits.empty() && number[i] == '0') {
            exponent -= point ? 1 : 0;
        } else {
            digits.push_back(number[i]);
            exponent += point ? 0 : 1;
        }
    }
    if (i < number.size()) {  // the exponent, already checked by from_chars
        std::string_view power = number.substr(i + 1);
        if (power.starts_with('+')) {
            power.remove_prefix(1);
        }
        long value = 0;
        if (std::from_chars(power.data(), power.data() + power.size(), value).ec != std::errc()) {
            return false;
        }
        exponent += value;
    }
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    return exponent == kExponent && digits <= kDigits;
}

}  // namespace

std::optional<double> parseFileMoney(std::string_view text) {
    // from_chars takes a minus only; the editor and the import take a plus as well.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    if (auto value = parseShortDecimal(text)) {
        return value;
    }
    double value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    // The writer's 16 digits round the largest double up past it; that text is the double.
    if (res.ec == std::errc::result_out_of_range && isTheLargestDoubleRounded(text)) {
        return text.starts_with('-') ? -std::numeric_limits<double>::max()
                                     : std::numeric_limits<double>::max();
    }
    if (res.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace consulta::catalogue::numbertext

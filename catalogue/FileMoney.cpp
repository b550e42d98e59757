#include "catalogue/FileMoney.h"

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

#include "catalogue/csv/BarcodeCheck.h"

#include <algorithm>

#include "catalogue/csv/CsvText.h"

namespace consulta::catalogue::csv::barcodecheck {

namespace {

bool allDigits(std::u16string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The GS1 check digit of the digits before it: weights 3 and 1 from the right.
char checkDigit(std::string_view body) {
    int sum = 0;
    int weight = 3;
    for (auto it = body.rbegin(); it != body.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = 4 - weight;
    }
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

bool checkDigitHolds(std::string_view code) {
    return checkDigit(code.substr(0, code.size() - 1)) == code.back();
}

// 7,89100E+12: the exponent form a spreadsheet shows a long number in.
bool isExponentForm(std::u16string_view barcode, std::size_t exponent) {
    std::u16string_view mantissa = barcode.substr(0, exponent);
    std::u16string_view power = barcode.substr(exponent + 1);
    // Spreadsheets sign the exponent (E+12); without the sign it may be a shop's own code.
    if (power.empty() || power.front() != u'+') {
        return false;
    }
    power.remove_prefix(1);
    const std::size_t point = mantissa.find_first_of(u".,");
    if (point != std::u16string_view::npos) {
        if (!allDigits(mantissa.substr(point + 1))) {
            return false;
        }
        mantissa = mantissa.substr(0, point);
    }
    return allDigits(mantissa) && allDigits(power);
}

// "R$ " before the number, as a cell in currency format saves it.
bool dropCurrency(std::u16string_view& text) {
    if (text.size() < 2 || (text[0] != u'R' && text[0] != u'r') || text[1] != u'$') {
        return false;
    }
    text.remove_prefix(2);
    while (!text.empty() && csvtext::isBlank(text.front())) {
        text.remove_prefix(1);
    }
    return true;
}

// Digits in groups of three after a first group of one to three, by `separator`: how many
// separators, or nullopt when the text is not such a number (plain digits give 0).
std::optional<std::size_t> groupSeparators(std::u16string_view digits, char16_t separator) {
    std::size_t separators = 0;
    std::size_t group = 0;
    for (char16_t c : digits) {
        if (c == separator) {
            if (group == 0 || group > 3 || (separators > 0 && group != 3)) {
                return std::nullopt;
            }
            ++separators;
            group = 0;
        } else if (c >= u'0' && c <= u'9') {
            ++group;
        } else {
            return std::nullopt;
        }
    }
    if (group == 0 || (separators > 0 && group != 3)) {
        return std::nullopt;
    }
    return separators;
}

// A number as a cell formatted as one saves it: 7891000100103,00, 7.891.000.100.318,00,
// 7,891,000,100,318.00, 7.891.000.100.318, R$ 7.891.000.100.318,00.
bool isFormattedNumber(std::u16string_view text) {
    const bool currency = dropCurrency(text);
    const std::size_t decimal = text.find_last_of(u".,");
    if (decimal == std::u16string_view::npos) {
        return currency && allDigits(text);
    }
    const char16_t grouping = text[decimal] == u'.' ? u',' : u'.';
    const std::u16string_view decimals = text.substr(decimal + 1);
    const std::u16string_view whole = text.substr(0, decimal);
    const bool zeroDecimals =
        !decimals.empty() && decimals.find_first_not_of(u'0') == std::u16string_view::npos;
    if (allDigits(decimals) && (zeroDecimals || currency) && groupSeparators(whole, grouping)) {
        return true;
    }
    // No decimals: one separator throughout, used more than once (7.891.000.100.318).
    const std::optional<std::size_t> groups = groupSeparators(text, text[decimal]);
    return groups && (*groups > 1 || currency);
}

enum class Doubt { None, LeadingZerosDropped, WrongCheckDigit };

Doubt doubtOf(std::string_view code) {
    if (!allDigits(code)) {
        return Doubt::None;
    }
    const std::size_t length = code.size();
    if ((length == 11 || length == 12) &&
        checkDigitHolds(std::string(13 - length, '0') + std::string(code))) {
        return Doubt::LeadingZerosDropped;
    }
    if ((length == 8 || length == 12 || length == 13 || length == 14) && !checkDigitHolds(code)) {
        return Doubt::WrongCheckDigit;
    }
    return Doubt::None;
}

}  // namespace

bool isSpreadsheetNumber(std::u16string_view barcode) {
    if (allDigits(barcode)) {
        return false;  // the usual barcode: no number's form has digits alone
    }
    const std::size_t exponent = barcode.find_first_of(u"eE");
    if (exponent != std::u16string_view::npos) {
        return isExponentForm(barcode, exponent);
    }
    return isFormattedNumber(barcode);
}

bool isDoubtful(std::string_view barcode) {
    return doubtOf(barcode) != Doubt::None;
}

std::optional<std::string> doubt(std::string_view barcode) {
    const std::string code(barcode);
    const std::size_t length = code.size();
    switch (doubtOf(barcode)) {
        case Doubt::None:
            return std::nullopt;
        case Doubt::LeadingZerosDropped:
            return "código de barras " + code + " tem " + std::to_string(length) +
                   " dígitos: se for um EAN-13 cujos zeros à esquerda a planilha tirou, os terminais vão "
                   "enviar " +
                   std::string(13 - length, '0') + code;
        case Doubt::WrongCheckDigit:
            return "código de barras " + code + ": dígito verificador errado para " + std::to_string(length) +
                   " dígitos (o certo é " + checkDigit(std::string_view(code).substr(0, length - 1)) + ")";
    }
    return std::nullopt;
}

}  // namespace consulta::catalogue::csv::barcodecheck

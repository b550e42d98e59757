#include "catalogue/csv/BarcodeCheck.h"

#include <algorithm>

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

}  // namespace

bool isSpreadsheetNumber(std::u16string_view barcode) {
    const std::size_t exponent = barcode.find_first_of(u"eE");
    if (exponent != std::u16string_view::npos) {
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
    const std::size_t point = barcode.find_first_of(u".,");
    if (point == std::u16string_view::npos || !allDigits(barcode.substr(0, point))) {
        return false;
    }
    const std::u16string_view decimals = barcode.substr(point + 1);
    return !decimals.empty() && decimals.find_first_not_of(u'0') == std::u16string_view::npos;
}

std::optional<std::string> doubt(std::string_view barcode) {
    if (!allDigits(barcode)) {
        return std::nullopt;
    }
    const std::string code(barcode);
    const std::size_t length = code.size();
    if (length == 11 || length == 12) {
        const std::string ean13 = std::string(13 - length, '0') + code;
        if (checkDigitHolds(ean13)) {
            return "barcode " + code + " has " + std::to_string(length) +
                   " digits: if it is an EAN-13 whose leading zeros the spreadsheet dropped, the terminals "
                   "will send " +
                   ean13;
        }
    }
    if (length == 8 || length == 12 || length == 13 || length == 14) {
        if (!checkDigitHolds(code)) {
            return "barcode " + code + ": wrong check digit for " + std::to_string(length) + " digits (" +
                   checkDigit(std::string_view(code).substr(0, length - 1)) + " expected)";
        }
    }
    return std::nullopt;
}

}  // namespace consulta::catalogue::csv::barcodecheck

// The operator's regional settings for numbers and money, read by the window from the system
// locale and handed to the catalogue as plain values.
#pragma once

#include <string>

namespace consulta::catalogue {

struct RegionalSettings {
    char16_t decimalSymbol = u'.';       // first character of the decimal symbol
    char16_t thousandsSeparator = u',';  // u'\0' for none
    int currencyDecimals = 2;
    // Money texts: the number (digits, separators, no sign) stands where '#' is.
    std::u16string currencyPositive = u"$#";
    std::u16string currencyNegative = u"-$#";

    bool operator==(const RegionalSettings&) const = default;
};

}  // namespace consulta::catalogue

// The operator's number texts: the price text sent to terminals, the product page's money
// display and edit texts, and the decimal number the operator types. Never locale-dependent
// through the C library: the separators come from RegionalSettings. The product file's own
// money form is in FileMoney.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/RegionalSettings.h"

namespace consulta::catalogue::numbertext {

// General format with 15 significant digits: shortest text of the value rounded to 15
// digits, no trailing zeros, exponent form ("1E15", "1E-6") when the integer part needs more
// than 15 digits or the magnitude is below 1E-5.
std::u16string general(double value, char16_t decimalSymbol);

// Fixed notation with `decimals` decimals, no thousands separators (product page edit text).
std::u16string fixed(double value, int decimals, char16_t decimalSymbol);

// Money display: currency pattern, thousands separators, the currency's decimals.
std::u16string currency(double value, const RegionalSettings& settings);

// The shortest text that reads back to exactly the same value ("594.68", "1e-07"), with
// `decimalSeparator` for the point: what the CSV export and catalogue-tool list show.
std::string shortest(double value, char decimalSeparator = '.');

// A decimal number typed by the operator: optional sign, digits with an optional decimal
// symbol, optional exponent. nullopt when the text is not such a number.
std::optional<double> parseDecimal(std::u16string_view text, char16_t decimalSymbol);

}  // namespace consulta::catalogue::numbertext

// Text forms of numbers: the price text sent to terminals, the product page's money display
// and edit texts, and the exact form used in the product file. Never locale-dependent
// through the C library: the separators come from RegionalSettings.
#pragma once

#include <cstddef>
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

// A decimal number typed by the operator: optional sign, digits with an optional decimal
// symbol, optional exponent. nullopt when the text is not such a number.
std::optional<double> parseDecimal(std::u16string_view text, char16_t decimalSymbol);

// The product file's money form: %.16g with '.' whatever the locale.
std::string fileMoney(double value);
// The same text written at `out`, which has room for kFileMoneyMaxSize bytes; answers its end.
inline constexpr std::size_t kFileMoneyMaxSize = 32;
char* writeFileMoney(char* out, double value);
// Reads every text the writer gives (the largest double's 16 digits lie a little past it and
// read as it), with an optional leading "+" or "-"; nullopt for anything else, infinities
// and NaN included.
std::optional<double> parseFileMoney(std::string_view text);

}  // namespace consulta::catalogue::numbertext

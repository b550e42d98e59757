// What a spreadsheet can do to a barcode column, told from the barcode alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace consulta::catalogue::csv::barcodecheck {

// The spreadsheet took the barcode for a number and saved it as one: 7.89100E+12 or 7,89E+12
// (digits lost for good), 7891000100103,00, or in a cell with thousands separators or
// currency format 7.891.000.100.318,00, 7,891,000,100,318.00, R$ 7.891.000.100.318,00.
bool isSpreadsheetNumber(std::u16string_view barcode);

// A doubt worth a warning about a barcode of digits only: a wrong check digit for the lengths
// that carry one (8, 12, 13, 14), or 11 or 12 digits that read as an EAN-13 whose leading
// zeros were dropped. nullopt when there is none (or the barcode is not all digits).
std::optional<std::string> doubt(std::string_view barcode);
// Whether doubt() has one, without making its text.
bool isDoubtful(std::string_view barcode);

}  // namespace consulta::catalogue::csv::barcodecheck

// The integer texts of the service: socket numbers and display times read from the operator's
// edit boxes, and the decimal texts of socket numbers in the log and the terminal list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace consulta::service::integertext {

// Reads leading blanks, an optional sign, then decimal digits or a hexadecimal number after
// "$", "x", "X", "0x" or "0X". Throws ConversionError "''%s'' is not a valid integer value"
// with the text as given.
std::int32_t toInt32(std::u16string_view text);

// Decimal text of a number: a minus sign for negatives, no leading zeros, no separators.
std::u16string decimal(std::int64_t value);

}  // namespace consulta::service::integertext

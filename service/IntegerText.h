// The integer text rules used for socket numbers and display times: leading blanks, an
// optional sign, then decimal digits or a hexadecimal number after "$", "x", "X", "0x" or "0X".
#pragma once

#include <cstdint>
#include <string_view>

namespace consulta::service::integertext {

// Throws ConversionError "''%s'' is not a valid integer value" with the text as given.
std::int32_t toInt32(std::u16string_view text);

}  // namespace consulta::service::integertext

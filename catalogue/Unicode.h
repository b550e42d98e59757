// UTF-16 helpers shared by the logic side: error messages are UTF-8 (std::exception::what),
// texts in memory are UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace consulta::catalogue::unicode {

// Lone surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);
// Invalid sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);

// Decimal text of a number: a minus sign for negatives, no leading zeros, no separators.
std::u16string decimal(std::int64_t value);

}  // namespace consulta::catalogue::unicode

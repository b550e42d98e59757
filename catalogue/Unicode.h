// UTF-16 texts the logic side builds itself (UTF-8 conversions are in common/Utf8.h).
#pragma once

#include <cstdint>
#include <string>

namespace consulta::catalogue::unicode {

// Decimal text of a number: a minus sign for negatives, no leading zeros, no separators.
std::u16string decimal(std::int64_t value);

}  // namespace consulta::catalogue::unicode

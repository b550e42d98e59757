/*
 * Turns integers into UTF-16 text through a char buffer.
 */
#include "catalogue/Unicode.h"

#include <charconv>

namespace consulta::catalogue::unicode {

std::u16string decimal(std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars always has room.
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::u16string(buffer, end);
}

}  // namespace consulta::catalogue::unicode

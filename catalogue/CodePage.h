// The single-byte code page (windows-1252) in which the product table and its file hold text.
#pragma once

#include <string>
#include <string_view>

namespace consulta::catalogue::codepage {

// What a character the code page lacks becomes.
inline constexpr char kDefaultChar = '?';

std::u16string toUtf16(std::string_view bytes);
std::string fromUtf16(std::u16string_view text);
// The same bytes added at the end of `out`, whose room is used again.
void appendFromUtf16(std::string& out, std::u16string_view text);

// One character each way; fromUtf16Char answers kDefaultChar for a character the page lacks.
char16_t toUtf16Char(unsigned char byte);
char fromUtf16Char(char16_t ch);

}  // namespace consulta::catalogue::codepage

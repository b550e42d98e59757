// Text conversions between the wire (UTF-8 frames) and the caller (zero-terminated UTF-16).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace termlink {

enum class TextError { None, InvalidUtf8, ControlCharacter };

// Checks text received from a terminal: well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF) holding no line break or control character other than TAB.
TextError checkWireText(std::string_view text);

// Converts text that checkWireText accepted.
std::u16string utf8ToUtf16(std::string_view validText);

// Makes a caller's text safe to put in one field of a frame: control characters, TAB and line
// breaks become spaces, lone surrogates become U+FFFD, and the result is cut at a character
// boundary to at most maxBytes. A null pointer gives the empty text. Reads no further than it
// needs, so a long text costs at most maxBytes.
std::string toWireField(const char16_t* text, std::size_t maxBytes);

}  // namespace termlink

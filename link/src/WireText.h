// Text rules of the wire (UTF-8 frames) and its conversion from the caller's zero-terminated
// UTF-16; the codec itself is common/Utf8.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace termlink {

enum class TextError { None, InvalidUtf8, ControlCharacter };

// Checks text received from a terminal: well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF) holding no line break or control character other than TAB.
TextError checkWireText(std::string_view text);

// Makes a caller's text safe to put in one field of a frame: control characters, TAB and line
// breaks become spaces, lone surrogates become U+FFFD, and the result is cut at a character
// boundary to at most maxBytes. A null pointer gives the empty text. Reads no further than it
// needs, so a long text costs at most maxBytes.
std::string toWireField(const char16_t* text, std::size_t maxBytes);

}  // namespace termlink

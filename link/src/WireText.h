// Text rules of the wire (UTF-8 frames) and its conversion from the caller's zero-terminated
// UTF-16; the codec itself is common/Utf8.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace termlink {

enum class TextError { None, InvalidUtf8, ControlCharacter, FormatCharacter, UnpairedMark };

// Checks text received from a terminal: well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF) holding no line break or control character other than TAB, no
// invisible format character (Unicode category Cf: U+202E would reverse the rest of the
// activity log's line, U+200B hide a difference), and no combining mark at the start of a
// TAB-separated field, where it has no character of its own to combine with. So what the
// operator reads is what a scanner can send.
TextError checkWireText(std::string_view text);

// Makes a caller's zero-terminated text safe to put in one field of a frame, by the same rules
// (common::wirefield::fromUtf16, which the shop's record uses to note what was sent), cut to
// at most maxBytes. A null pointer gives the empty text.
std::string toWireField(const char16_t* text, std::size_t maxBytes);

}  // namespace termlink

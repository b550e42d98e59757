// What a terminal gets of a text sent in one field of a frame, so the link that sends it and
// the shop's record that notes it agree: control characters, TAB and line breaks become
// spaces, invisible format characters and a combining mark at the very start are left out,
// lone surrogates become U+FFFD, and the result is cut at a character boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace consulta::common::wirefield {

// Each text field the server sends, in bytes of UTF-8.
inline constexpr std::size_t kMostBytes = 500;

// Control characters, and the line and paragraph separators that break lines on many
// displays.
bool isLineBreakOrControl(char32_t c);

// The field's UTF-8, at most `maxBytes`. Reads at most 2 x maxBytes UTF-16 units of `text`
// (and one more, to pair a surrogate), so a long text costs no more than that.
std::string fromUtf16(std::u16string_view text, std::size_t maxBytes = kMostBytes);

}  // namespace consulta::common::wirefield

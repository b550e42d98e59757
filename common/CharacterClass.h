// Unicode character classes for readers of text from outside: which characters are invisible
// format controls and which are combining marks, after the Unicode Character Database
// (common/CharacterClassRanges.inc, made by tools/make-character-classes.py).
#pragma once

namespace consulta::common::charclass {

// General category Cf: invisible characters that format the text around them, such as the
// bidirectional overrides (U+202E reverses what follows), zero-width spaces and joiners, the
// byte-order mark, the soft hyphen and the tag characters.
bool isFormatCharacter(char32_t codePoint);

// General categories Mn, Mc and Me: marks that combine with the character before them.
bool isCombiningMark(char32_t codePoint);

}  // namespace consulta::common::charclass

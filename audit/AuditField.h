// One field of a record line, written so that no text, whoever sent it, can add a column, a
// line or a formula when the file is opened in a spreadsheet, and read back to exactly the
// text that was written:
// - a backslash and the control characters are escaped (\\, \r, \n, \t, \xHH), so every
//   event stays on one line of the file;
// - a text that starts with a formula's first character (= + - @) or with an apostrophe gets
//   an apostrophe in front, which spreadsheets show as text;
// - a text holding the separator or a quote is quoted, its quotes doubled.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::audit::auditfield {

inline constexpr char kSeparator = ';';

// Appends `text` (UTF-8) to `line` as one field, without a separator.
void append(std::string& line, std::string_view text);

// The fields of one line (without its line break), decoded; nullopt when the line is not one
// this module wrote: a quote left open or misplaced, an unknown escape.
std::optional<std::vector<std::string>> split(std::string_view line);

}  // namespace consulta::audit::auditfield

// The product table as CSV, for shops that keep their products in a spreadsheet.
//
// Reading takes what spreadsheets save: separator ";", "," or TAB (told from the header),
// UTF-8 or windows-1252, the usual Portuguese column names, prices as shops write them.
// Writing gives the plain form (",", decimal point, UTF-8) or the spreadsheet form (";",
// decimal comma, UTF-8 with a byte-order mark), both with CR LF; either reads back to the
// same records. An unquoted empty field is blank; a quoted empty field ("") is an empty text.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ProductData.h"

namespace consulta::catalogue::csv::productcsv {

// Something said about one row of the file (texts in UTF-8, Portuguese: the shop reads them
// to mend its spreadsheet). `row` counts records as the spreadsheet numbers its rows; `line`
// is the CSV line the record starts on, which differs after a cell holding a line break.
struct LineNote {
    std::size_t row = 0;
    std::size_t line = 0;
    std::string text;

    bool operator==(const LineNote&) const = default;
};

// "linha 17", or "linha 17 (linha 19 do arquivo)" where the CSV line differs.
std::string placeOf(const LineNote& note);

struct Import {
    catalogue::ProductData data;     // the records of a fresh table: state 0, no change log
    std::vector<LineNote> refusals;  // when there are any, `data` is not to be written
    std::vector<LineNote> warnings;  // worth a look; the records are written all the same
    std::size_t refusalCount = 0;    // all of them, kept or not
    std::size_t warningCount = 0;
    std::vector<std::string> ignoredColumns;  // header names of the columns not taken
};

// The first `notesKept` (at least 1) refusals and warnings are kept, the others counted: a
// list of a million faulty rows then costs no more memory than its records.
Import read(std::string_view bytes, std::size_t notesKept = std::numeric_limits<std::size_t>::max());

enum class Form { Plain, Spreadsheet };

// The current records (no superseded or deleted versions) in record-number order, each price
// as the shortest text that reads back to the same value.
std::string write(const catalogue::ProductData& data, Form form);

}  // namespace consulta::catalogue::csv::productcsv

// Splits CSV text into records as spreadsheets write them: one separator character, fields
// in double quotes when they hold the separator, a quote ("" inside) or a line break, records
// ended by CR LF, LF or a lone CR outside quotes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "catalogue/csv/CsvText.h"

namespace consulta::catalogue::csv {

struct CsvField {
    std::u16string text;  // an unquoted field without its surrounding blanks
    bool quoted = false;
};

struct CsvRecord {
    std::size_t line = 0;  // where the record starts, from 1
    // The record's number from 1, as a spreadsheet numbers its rows: a line break inside a
    // quoted cell makes it differ from `line`.
    std::size_t row = 0;
    std::vector<CsvField> fields;
    std::string problem;  // empty when the record is well formed

    // An empty row as spreadsheets write it: a blank line, separators only, or empty quoted
    // cells ("";"";"") when every text cell is quoted.
    bool isEmpty() const;
};

class CsvReader {
public:
    CsvReader(const csvtext::Units& text, char16_t separator) : text_(text), separator_(separator) {}

    // The next record, over the one given (its fields' room is used again); false at the end
    // of the text.
    bool next(CsvRecord& record);

private:
    void readQuoted(CsvField& field);
    bool atLineEnd(char16_t c);
    void closeField(CsvRecord& record, CsvField& field, bool afterQuote);

    csvtext::Units text_;
    char16_t separator_;
    std::size_t line_ = 1;
    std::size_t row_ = 0;
    std::size_t used_ = 0;  // fields of the record being read so far
    CsvField spare_;        // the field being read, its room kept from one row to the next
};

}  // namespace consulta::catalogue::csv

// Splits CSV text into records as spreadsheets write them: one separator character, fields
// in double quotes when they hold the separator, a quote ("" inside) or a line break, records
// ended by CR LF, LF or a lone CR outside quotes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::catalogue::csv {

struct CsvField {
    std::u16string text;  // an unquoted field without its surrounding blanks
    bool quoted = false;
};

struct CsvRecord {
    std::size_t line = 0;  // where the record starts, from 1
    std::vector<CsvField> fields;
    std::string problem;  // empty when the record is well formed

    // A blank line, or one of separators only, as spreadsheets write for an empty row.
    bool isEmpty() const;
};

class CsvReader {
public:
    CsvReader(std::u16string_view text, char16_t separator) : text_(text), separator_(separator) {}

    // The next record; false at the end of the text.
    bool next(CsvRecord& record);

private:
    void readQuoted(CsvField& field);
    bool atLineEnd(char16_t c);
    void closeField(CsvRecord& record, CsvField& field, bool afterQuote) const;

    std::u16string_view text_;
    char16_t separator_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

}  // namespace consulta::catalogue::csv

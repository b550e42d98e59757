// A report's rows under its column names, shown as an aligned table for a terminal or as the
// spreadsheet form of the product export (';', UTF-8 with byte-order mark, CR LF), its fields
// guarded as the record's are.
#pragma once

#include <string>
#include <vector>

namespace consulta::record {

struct ReportTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    // Columns padded to their widest cell (counted in characters), two blanks apart.
    std::string aligned() const;
    std::string spreadsheet() const;
};

}  // namespace consulta::record

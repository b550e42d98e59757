// A report's rows under its column names, shown as an aligned table for a terminal or as the
// spreadsheet form of the product export (';', UTF-8 with byte-order mark, CR LF), its fields
// guarded as the record's are.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace consulta::audit {

struct ReportTable {
    static constexpr std::size_t kMostAlignedWidth = 60;

    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;

    // Columns padded to their widest cell (counted in characters) up to kMostAlignedWidth, two
    // blanks apart; a wider cell is written whole and pushes the rest of its row along.
    std::string aligned() const;
    std::string spreadsheet() const;
};

}  // namespace consulta::audit

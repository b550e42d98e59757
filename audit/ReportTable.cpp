#include "audit/ReportTable.h"

#include <algorithm>

#include "audit/AuditField.h"
#include "audit/AuditLine.h"

namespace consulta::audit {

namespace {

// UTF-8 characters, not bytes, so accented names line up.
std::size_t widthOf(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void appendRow(std::string& out, const std::vector<std::string>& cells,
               const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (column > 0) {
            line += "  ";
        }
        line += cells[column];
        if (column + 1 < cells.size()) {
            line.append(widths[column] - std::min(widths[column], widthOf(cells[column])), ' ');
        }
    }
    out += line;
    out += '\n';
}

void appendFields(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (column > 0) {
            out += auditfield::kSeparator;
        }
        auditfield::append(out, cells[column]);
    }
    out += auditline::kLineBreak;
}

}  // namespace

std::string ReportTable::aligned() const {
    // A cell wider than this (a 5 MB barcode, say) is written whole but sets no column's width,
    // so the table stays the size of its cells rather than its rows times the widest one.
    std::vector<std::size_t> widths(columns.size());
    for (std::size_t column = 0; column < columns.size(); ++column) {
        widths[column] = std::min(widthOf(columns[column]), kMostAlignedWidth);
        for (const auto& row : rows) {
            const std::size_t width = widthOf(row[column]);
            if (width <= kMostAlignedWidth) {
                widths[column] = std::max(widths[column], width);
            }
        }
    }
    std::string out;
    appendRow(out, columns, widths);
    for (const auto& row : rows) {
        appendRow(out, row, widths);
    }
    return out;
}

std::string ReportTable::spreadsheet() const {
    std::string out(auditline::kByteOrderMark);
    appendFields(out, columns);
    for (const auto& row : rows) {
        appendFields(out, row);
    }
    return out;
}

}  // namespace consulta::audit

// The reports a shop asks of its record, each over the entries of a day range:
// - not found: barcodes asked for and not found, how often, first and last time, at which
//   terminals, most asked first (products to add, labels to mend);
// - terminals: per terminal address, queries answered and not found, first and last seen,
//   and the times it was connected;
// - prices: every answer and every change of one barcode, in time order, for a dispute.
#pragma once

#include <string>
#include <vector>

#include "audit/AuditReader.h"
#include "audit/ReportTable.h"

namespace consulta::audit::reports {

struct Report {
    ReportTable table;
    std::uint64_t skippedLines = 0;
    // The record's own marks of lines it lost within the range ("2026-12-21 10:09:04: 3 linhas
    // do registro foram perdidas entre 10:01 e 10:07"): the table may lack what they counted.
    std::vector<std::string> gaps;
};

Report notFound(const std::string& folder, const auditreader::DayRange& days);
Report terminals(const std::string& folder, const auditreader::DayRange& days);
Report prices(const std::string& folder, const auditreader::DayRange& days, const std::string& barcode);

}  // namespace consulta::audit::reports

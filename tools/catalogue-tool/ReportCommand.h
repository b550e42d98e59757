// catalogue-tool's report commands over a shop's record folder: not-found, terminals and
// prices BARCODE, each for a range of days, as an aligned table or for a spreadsheet.
#pragma once

namespace consulta::cataloguetool {

// The usage lines of the report commands.
extern const char* const kReportUsage;

// Runs `report ...` (argv[0] is "report"): the exit status, 64 for a command line that cannot
// be carried out, 1 when the folder cannot be read.
int runReport(int argc, char** argv);

}  // namespace consulta::cataloguetool

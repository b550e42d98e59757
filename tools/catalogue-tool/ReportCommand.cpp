#include "tools/catalogue-tool/ReportCommand.h"

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/AuditTime.h"
#include "audit/Reports.h"
#include "common/CommandLine.h"

namespace consulta::cataloguetool {

// The first line starts with seven spaces, and runReport relies on this when it puts "usage:" in
// place of six of them.
const char* const kReportUsage =
    "       catalogue-tool report not-found [--from DATE] [--to DATE] FOLDER\n"
    "       catalogue-tool report terminals [--from DATE] [--to DATE] FOLDER\n"
    "       catalogue-tool report prices BARCODE [--from DATE] [--to DATE] FOLDER\n"
    "                       the shop's record (registro/ beside the product file):\n"
    "                       barcodes not found, terminals, every answer and change of one\n"
    "                       product; DATE is AAAA-MM-DD; --spreadsheet for ';' CSV\n";

namespace {

struct ReportLine {
    std::vector<std::string> words;  // kind, [barcode,] folder
    audit::auditreader::DayRange days;
    bool spreadsheet = false;
};

constexpr common::AcceptedOption kOptions[] = {
    {"from", 0, true},
    {"to", 0, true},
    {"spreadsheet", 0, false},
};

// A line that cannot be carried out: the bad command line's status, with why.
int refused(const std::string& why) {
    std::cerr << "catalogue-tool: " << why << "\nTry 'catalogue-tool --help' for more information.\n";
    return common::kBadCommandLineStatus;
}

// Nothing, with why in `error`, when a date is not a date.
std::optional<ReportLine> parse(int argc, char** argv, std::string& error) {
    const auto line = common::CommandLine::parse(argc, argv, kOptions, common::CommandLine::Words::Taken);
    if (!line.ok()) {
        error = line.error();
        return std::nullopt;
    }
    ReportLine report;
    report.words = line.words();
    report.spreadsheet = line.has("spreadsheet");
    for (const char* bound : {"from", "to"}) {
        if (!line.has(bound)) {
            continue;
        }
        const auto day = audit::audittime::parseDay(line.value(bound));
        if (!day) {
            error =
                std::string("--") + bound + " wants a date as AAAA-MM-DD, not '" + line.value(bound) + "'";
            return std::nullopt;
        }
        (std::string_view(bound) == "from" ? report.days.from : report.days.to) = *day;
    }
    return report;
}

std::optional<audit::reports::Report> report(const ReportLine& line) {
    const std::vector<std::string>& w = line.words;
    if (w.size() == 2 && w[0] == "not-found") {
        return audit::reports::notFound(w[1], line.days);
    }
    if (w.size() == 2 && w[0] == "terminals") {
        return audit::reports::terminals(w[1], line.days);
    }
    if (w.size() == 3 && w[0] == "prices") {
        return audit::reports::prices(w[2], line.days, w[1]);
    }
    return std::nullopt;
}

}  // namespace

int runReport(int argc, char** argv) {
    std::string error;
    const std::optional<ReportLine> line = parse(argc, argv, error);
    if (!line) {
        return refused(error);
    }
    const std::optional<audit::reports::Report> result = report(*line);
    if (!result) {
        std::cerr << "usage:" << (kReportUsage + 6);
        return common::kBadCommandLineStatus;
    }
    std::cout << (line->spreadsheet ? result->table.spreadsheet() : result->table.aligned()) << std::flush;
    if (result->skippedLines > 0) {
        std::cerr << "catalogue-tool: " << result->skippedLines
                  << (result->skippedLines == 1 ? " line" : " lines")
                  << " of the record skipped: cut short or not of the record's form\n";
    }
    for (const std::string& gap : result->gaps) {
        std::cerr << "catalogue-tool: the record marks lines it lost at " << gap << "\n";
    }
    return 0;
}

}  // namespace consulta::cataloguetool

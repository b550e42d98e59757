/*
 * Carries out the report commands. The command line is parsed into a ReportLine, its words choose
 * the report, and the table goes to standard output while messages go to standard error. A command
 * line that cannot be used ends in status 2; exceptions thrown while a report is made pass through
 * to the caller.
 */
#include "tools/catalogue-tool/ReportCommand.h"

#include <getopt.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "record/RecordTime.h"
#include "record/Reports.h"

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
    record::recordreader::DayRange days;
    bool spreadsheet = false;
};

// The message is printed before the throw, so whoever catches the exception only has to set the
// exit status.
std::chrono::sys_days dayOption(const char* option, const char* text) {
    const auto day = record::recordtime::parseDay(text);
    if (!day) {
        std::cerr << "catalogue-tool: " << option << " wants a date as AAAA-MM-DD, not '" << text << "'\n";
        throw std::invalid_argument(option);
    }
    return *day;
}

std::optional<ReportLine> parse(int argc, char** argv) {
    // Values from 256 up cannot clash with the '?' that getopt returns for a bad option.
    enum { kFrom = 256, kTo, kSpreadsheet };
    static const option kOptions[] = {
        {"from", required_argument, nullptr, kFrom},
        {"to", required_argument, nullptr, kTo},
        {"spreadsheet", no_argument, nullptr, kSpreadsheet},
        {nullptr, 0, nullptr, 0},
    };
    ReportLine line;
    // optind is global to getopt, so it is set back for a scan from the first argument.
    optind = 1;
    for (int option; (option = ::getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        if (option == kFrom) {
            line.days.from = dayOption("--from", optarg);
        } else if (option == kTo) {
            line.days.to = dayOption("--to", optarg);
        } else if (option == kSpreadsheet) {
            line.spreadsheet = true;
        } else {
            return std::nullopt;  // getopt said which and why
        }
    }
    // GNU getopt_long moves the options ahead of the other words, so "prices 789 --from 2024-01-01
    // registro" leaves prices, 789 and registro.
    line.words.assign(argv + optind, argv + argc);
    return line;
}

std::optional<record::reports::Report> report(const ReportLine& line) {
    const std::vector<std::string>& w = line.words;
    if (w.size() == 2 && w[0] == "not-found") {
        return record::reports::notFound(w[1], line.days);
    }
    if (w.size() == 2 && w[0] == "terminals") {
        return record::reports::terminals(w[1], line.days);
    }
    if (w.size() == 3 && w[0] == "prices") {
        return record::reports::prices(w[2], line.days, w[1]);
    }
    // An unknown kind or a wrong number of words; the caller answers with the usage.
    return std::nullopt;
}

}  // namespace

int runReport(int argc, char** argv) {
    // getopt names the program by argv[0] in its messages.
    std::vector<char*> args(argv, argv + argc);
    args[0] = const_cast<char*>("catalogue-tool");
    // Keeps the null that ends an argv; argc does not count it.
    args.push_back(nullptr);
    std::optional<ReportLine> line;
    try {
        line = parse(argc, args.data());
    } catch (const std::invalid_argument&) {
        return 2;
    }
    const std::optional<record::reports::Report> result = line ? report(*line) : std::nullopt;
    if (!result) {
        // Skipping six spaces leaves one after "usage:", so the first command lines up with those
        // below.
        std::cerr << "usage:" << (kReportUsage + 6);
        return 2;
    }
    std::cout << (line->spreadsheet ? result->table.spreadsheet() : result->table.aligned()) << std::flush;
    if (result->skippedLines > 0) {
        std::cerr << "catalogue-tool: " << result->skippedLines
                  << (result->skippedLines == 1 ? " line" : " lines")
                  << " of the record skipped: cut short or not of the record's form\n";
    }
    // Skipped lines are only mentioned; the report still counts as a success.
    return 0;
}

}  // namespace consulta::cataloguetool

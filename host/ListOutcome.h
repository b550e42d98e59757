// What became of one list the import folder took: applied with its counts, or refused with why,
// as its activity log line and the report beside the moved file say it. The import folder keeps
// the last ones for the web console; each of its texts is cut to a bound, so they cost a known
// amount of memory however faulty a list was (the report on disk has them whole).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "catalogue/ListImport.h"
#include "catalogue/csv/ProductCsv.h"

namespace consulta::host {

struct ListOutcome {
    // The longest text kept, in bytes (cut at a character's start), and the notes kept of each kind.
    static constexpr std::size_t kMostTextBytes = 1000;
    static constexpr std::size_t kNotesKept = 20;

    std::string fileName;   // its name in importar/, as it was taken
    std::string shownName;  // as the log, the reports and the shop's record show it
    std::time_t when = 0;
    bool applied = false;
    catalogue::ListImport::Counts counts;  // when applied
    std::string reason;                    // when refused: the first reason
    // The first refusals and warnings by row, and how many there were in all.
    std::vector<catalogue::csv::productcsv::LineNote> refusals;
    std::vector<catalogue::csv::productcsv::LineNote> warnings;
    std::size_t refusalCount = 0;
    std::size_t warningCount = 0;
    std::string reportPath;  // beside importar/, "processados/....txt"; empty without a report
    std::string logLine;     // the activity log's line for it

    // `text` cut to kMostTextBytes at the start of a UTF-8 character, "…" marking the cut.
    static std::string bounded(const std::string& text);
    // The first kNotesKept of `notes`, their texts bounded.
    static std::vector<catalogue::csv::productcsv::LineNote> kept(
        const std::vector<catalogue::csv::productcsv::LineNote>& notes);
};

}  // namespace consulta::host

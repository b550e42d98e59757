// What the import folder says, in the activity log and in the reports beside the files it
// moved: one place for every such text, in Portuguese (UTF-8).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "catalogue/ListImport.h"
#include "catalogue/csv/ProductCsv.h"

namespace consulta::catalogue::csv::importtexts {

// "38.878"
std::string grouped(std::size_t count);

// A file's name as the log, the reports and the shop's record show it: control characters,
// and bytes that are not UTF-8, as "\x0A", so that a name cannot break or forge a line.
std::string shownName(const std::string& name);

// Why a list was refused before its rows were read.
std::string cannotRead(const std::string& error);
std::string notAList(unsigned fileType);  // S_IFLNK, S_IFIFO, ...
std::string tooLarge(std::size_t size, std::size_t maxBytes);
std::string outOfMemory();
std::string unended();
std::string interruptedRead();
// The report's first line for a refused list; the reason is added when no row says it.
std::string refusedOutcome(const std::string& reason, bool withReason);

// "Importado produtos.csv: 38.878 produtos, 12 novos, 30 alterados, 2 excluídos." with, when
// the list had warnings, "; 3 avisos em processados/....txt" before the full stop.
std::string imported(const std::string& name, const catalogue::ListImport::Counts& counts,
                     std::size_t warnings, const std::string& reportPath);
// Why a whole list's guard refused it: "a lista excluiria 3 dos 4 produtos da tabela, mais
// que o limite de 50%: ...", or that the list is empty.
std::string guardRefusal(const catalogue::ListImport::Refusal& refusal);
// "Recusado produtos.csv: linha 17: ...; nada foi alterado (veja recusados/....txt)."
std::string refused(const std::string& name, const std::string& reason, std::size_t moreReasons,
                    const std::string& reportPath);
// The first refusal of a list, with its row.
std::string reasonOf(const productcsv::LineNote& note);
std::string waiting(const std::string& name);
std::string cannotMove(const std::string& name, const std::string& error);
std::string cannotReadFolder(const std::string& error);

// Some of a list's notes, and how many it had in all.
struct Notes {
    const std::vector<productcsv::LineNote>& shown;
    std::size_t total;
};

// The ".txt" beside a moved file: what was decided, then the refusals and warnings by row
// (those shown, and how many more there were).
std::string report(const std::string& name, std::time_t when, const std::string& outcome, Notes refusals,
                   Notes warnings);

}  // namespace consulta::catalogue::csv::importtexts

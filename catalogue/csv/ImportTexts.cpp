/*
 * Composes each message from small pieces: counted joins a number to its noun, placeOf names a
 * note's row, and appendNotes lays out a block of notes. imported and refused give one-line
 * outcomes, and report puts an outcome above the notes. The functions keep no state and write no
 * file; they return strings.
 */
#include "catalogue/csv/ImportTexts.h"

namespace consulta::catalogue::csv::importtexts {

std::string grouped(std::size_t count) {
    return catalogue::ListImport::countText(count);
}

namespace {

// Exactly 1 takes the singular; 0 takes the plural, as in "0 novos".
std::string counted(std::size_t n, const char* one, const char* many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

std::string localTime(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

// The total decides whether the block appears, so a list without notes leaves no empty title
// behind.
void appendNotes(std::string& out, const char* title, const Notes& notes) {
    if (notes.total == 0) {
        return;
    }
    out += "\n";
    out += title;
    out += "\n";
    for (const productcsv::LineNote& note : notes.shown) {
        out += productcsv::placeOf(note) + ": " + note.text + "\n";
    }
    // The guard also keeps the unsigned subtraction from wrapping. With 100 notes shown of 1250,
    // the last line is "(e mais 1.150)".
    if (notes.total > notes.shown.size()) {
        out += "(e mais ";
        out += grouped(notes.total - notes.shown.size());
        out += ")\n";
    }
}

}  // namespace

std::string imported(const std::string& name, const catalogue::ListImport::Counts& counts,
                     std::size_t warnings, const std::string& reportPath) {
    std::string line = "Importado " + name + ": " + counted(counts.listed, "produto", "produtos") + ", " +
                       counted(counts.inserted, "novo", "novos") + ", " +
                       counted(counts.updated, "alterado", "alterados") + ", " +
                       counted(counts.deleted, "excluído", "excluídos");
    if (warnings > 0) {
        line += "; ";
        line += counted(warnings, "aviso", "avisos");
        // An empty path means there is no report to point to; the count of warnings is still
        // given.
        if (!reportPath.empty()) {
            line += " em ";
            line += reportPath;
        }
    }
    return line + ".";
}

std::string refused(const std::string& name, const std::string& reason, std::size_t moreReasons,
                    const std::string& reportPath) {
    std::string line = "Recusado " + name + ": " + reason + "; nada foi alterado";
    // moreReasons leaves out the refusal already named in `reason`: a list with 4 refused rows
    // passes 3 and reads "(e mais 3 linhas recusadas)".
    if (moreReasons > 0) {
        line += " (e mais ";
        line += counted(moreReasons, "linha recusada", "linhas recusadas");
        line += ")";
    }
    if (!reportPath.empty()) {
        line += "; veja " + reportPath;
    }
    return line + ".";
}

std::string reasonOf(const productcsv::LineNote& note) {
    return productcsv::placeOf(note) + ": " + note.text;
}

std::string waiting(const std::string& name) {
    return "Importação de " + name +
           " aguardando: um registro está em edição na página de produtos ou uma caixa está aberta.";
}

std::string cannotMove(const std::string& name, const std::string& error) {
    return "Não foi possível mover " + name + ": " + error +
           ". O arquivo fica onde está e não será lido de novo.";
}

std::string cannotReadFolder(const std::string& error) {
    return "A pasta de importação não pode ser usada: " + error;
}

// Notes holds a reference to its vector, so the vectors behind both arguments must live until this
// returns.
std::string report(const std::string& name, std::time_t when, const std::string& outcome, Notes refusals,
                   Notes warnings) {
    std::string out = name + ", " + localTime(when) + "\n" + outcome + "\n";
    appendNotes(out, "Linhas recusadas:", refusals);
    appendNotes(out, "Avisos:", warnings);
    return out;
}

}  // namespace consulta::catalogue::csv::importtexts

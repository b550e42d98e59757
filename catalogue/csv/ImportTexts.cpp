#include "catalogue/csv/ImportTexts.h"

#include <sys/stat.h>

#include "common/Utf8.h"

namespace consulta::catalogue::csv::importtexts {

std::string grouped(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += '.';
        }
        text += digits[i];
    }
    return text;
}

std::string shownName(const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(name.size());
    auto escape = [&shown](unsigned char byte) {
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xF];
    };
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x20 || byte == 0x7F) {
            escape(byte);
            ++at;
            continue;
        }
        if (byte < 0x80) {
            shown += static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        const std::string_view sequence = std::string_view(name).substr(at, length);
        const bool c1Control =
            byte == 0xC2 && sequence.size() == 2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
        if (length > 1 && sequence.size() == length && common::utf8::isValid(sequence) && !c1Control) {
            shown += sequence;
        } else {
            escape(byte);
            at += 1;
            continue;
        }
        at += length;
    }
    return shown;
}

std::string cannotRead(const std::string& error) {
    return "não foi possível ler o arquivo: " + error;
}

std::string notAList(unsigned fileType) {
    const char* what = fileType == S_IFLNK    ? "um link simbólico"
                       : fileType == S_IFIFO  ? "um pipe (FIFO)"
                       : fileType == S_IFSOCK ? "um socket"
                                              : "um dispositivo";
    return std::string("não é um arquivo comum, é ") + what +
           ": grave a lista como arquivo na pasta (de preferência com outro nome, e depois renomeie)";
}

std::string tooLarge(std::size_t size, std::size_t maxBytes) {
    constexpr std::size_t kMegabyte = 1 << 20;
    return "o arquivo tem " + grouped((size + kMegabyte - 1) / kMegabyte) + " MB, mais que o limite de " +
           grouped(maxBytes / kMegabyte) +
           " MB para uma lista (CONSULTA_IMPORT_MAX_LIST_MB); divida a lista ou aumente o limite";
}

std::string outOfMemory() {
    return "não há memória para ler a lista: divida-a em listas menores ou libere memória no servidor";
}

std::string unended() {
    return "a última linha não termina com uma quebra de linha: a lista parece cortada no meio da "
           "gravação; grave-a de novo inteira";
}

std::string interruptedRead() {
    return "o programa terminou enquanto lia esta lista (talvez por falta de memória), e a recusa para "
           "não terminar de novo: divida-a em listas menores, ou copie-a de novo para a pasta se o fim "
           "teve outra causa";
}

std::string refusedOutcome(const std::string& reason, bool withReason) {
    return "Recusado: nada foi alterado na tabela" + (withReason ? ": " + reason : std::string("."));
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

std::string guardRefusal(const catalogue::ListImport::Refusal& refusal) {
    using Kind = catalogue::ListImport::Refusal::Kind;
    if (refusal.kind == Kind::EmptyList) {
        return "a lista está vazia e excluiria todos os " + grouped(refusal.tableRows) +
               " produtos da tabela";
    }
    if (refusal.kind == Kind::TooManyDeletions) {
        return "a lista excluiria " + grouped(refusal.deletions) + " dos " + grouped(refusal.tableRows) +
               " produtos da tabela, mais que o limite de " + std::to_string(refusal.maxDeletedPercent) +
               "%: uma exportação cortada não pode apagar os preços da loja";
    }
    return {};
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

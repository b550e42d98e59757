// One event of the shop's record: its columns, as written to a day's file and read back.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace consulta::audit {

enum class Column {
    Time,
    Event,
    Terminal,
    Socket,
    Barcode,
    Result,
    Description,
    Price,
    OldBarcode,
    OldDescription,
    OldPrice,
    Author,
    Line1,
    Line2,
    DisplayTime,
};
inline constexpr std::size_t kColumnCount = 15;

// The header line's names, in column order.
inline constexpr std::array<std::string_view, kColumnCount> kColumnNames = {
    "Data e hora",    "Evento",    "Terminal", "Socket",          "Código",
    "Resultado",      "Descrição", "Preço",    "Código anterior", "Descrição anterior",
    "Preço anterior", "Autor",     "Linha 1",  "Linha 2",         "Tempo",
};

// The Evento column's words.
namespace eventname {
inline constexpr std::string_view kAnswer = "consulta";
inline constexpr std::string_view kServiceStarted = "serviço iniciado";
inline constexpr std::string_view kServiceStopped = "serviço parado";
inline constexpr std::string_view kTerminalConnected = "terminal conectado";
inline constexpr std::string_view kTerminalGone = "terminal desconectado";
inline constexpr std::string_view kMessageSent = "mensagem enviada";
inline constexpr std::string_view kProductInserted = "produto incluído";
inline constexpr std::string_view kProductModified = "produto alterado";
inline constexpr std::string_view kProductDeleted = "produto excluído";
inline constexpr std::string_view kUnsavedEnd = "fim sem gravar";
// The web console's sign-ins and sign-outs: the user in Autor, the address in Terminal.
inline constexpr std::string_view kConsoleSignIn = "entrada no console";
inline constexpr std::string_view kConsoleSignInRefused = "entrada recusada no console";
inline constexpr std::string_view kConsoleSignOut = "saída do console";
// A list sent from the web console into importar/: the user in Autor, the address in Terminal,
// the file's name in Descrição, as the list's own changes name it in their Autor.
inline constexpr std::string_view kListSent = "lista enviada pelo console";
// Where writing resumed after lines were lost; the count and the times in Descrição.
inline constexpr std::string_view kLinesLost = "linhas perdidas";
}  // namespace eventname

// The Resultado column's words for an answer.
inline constexpr std::string_view kFound = "encontrado";
inline constexpr std::string_view kNotFound = "não encontrado";
inline constexpr std::string_view kFoundOnPromotion = "encontrado em promoção";

// Every column's text, UTF-8.
struct AuditEntry {
    std::array<std::string, kColumnCount> fields;

    std::string& operator[](Column column) { return fields[static_cast<std::size_t>(column)]; }
    const std::string& operator[](Column column) const { return fields[static_cast<std::size_t>(column)]; }
    // The local date of the time column, "AAAA-MM-DD".
    std::string_view day() const { return std::string_view((*this)[Column::Time]).substr(0, 10); }
};

}  // namespace consulta::audit

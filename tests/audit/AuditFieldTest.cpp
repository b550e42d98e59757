#include "audit/AuditField.h"

#include <gtest/gtest.h>

#include "audit/AuditEntry.h"
#include "audit/AuditLine.h"
#include "tests/audit/MemorySink.h"

using namespace consulta::audit;
namespace common = consulta::common;
using namespace consulta::testing;

namespace {

// What a spreadsheet makes of one CSV line with ';': the cells, quotes resolved as RFC 4180
// says, and whether a quoted cell ran past the line (which would join the next line to it).
struct SpreadsheetRow {
    std::vector<std::string> cells;
    bool quoteLeftOpen = false;
};

SpreadsheetRow asSpreadsheetReads(std::string_view line) {
    SpreadsheetRow row{{""}, false};
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            row.cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            row.cells.emplace_back();
        } else {
            row.cells.back() += c;
        }
    }
    row.quoteLeftOpen = quoted;
    return row;
}

bool startsAFormula(const std::string& cell) {
    return !cell.empty() && std::string_view("=+-@").find(cell.front()) != std::string_view::npos;
}

const std::string kHostileTexts[] = {
    "",
    "7891000100103",
    "a;b",
    "say \"hi\"",
    "\"",
    ";",
    "line\r\nbreak",
    "\n",
    "=1+1",
    "=HYPERLINK(\"http://x\";\"y\")",
    "+55",
    "-3",
    "@SUM(A1)",
    "'quoted",
    "''",
    "back\\slash",
    "\\x41",
    "tab\there",
    std::string("nul\0byte", 8),
    "\x7F",
    "CAFÉ BOM GOST 500G",
    "=1+1;\"\r\n",
};

TEST(AuditFieldTest, EveryTextReadsBackExactly) {
    for (const std::string& text : kHostileTexts) {
        std::string line = "before;";
        auditfield::append(line, text);
        line += ";after";
        const auto fields = auditfield::split(line);
        ASSERT_TRUE(fields.has_value()) << line;
        ASSERT_EQ(fields->size(), 3u) << line;
        EXPECT_EQ((*fields)[0], "before");
        EXPECT_EQ((*fields)[1], text) << line;
        EXPECT_EQ((*fields)[2], "after");
    }
}

TEST(AuditFieldTest, NoTextAddsACellALineOrAFormulaInASpreadsheet) {
    for (const std::string& text : kHostileTexts) {
        AuditEntry entry;
        entry[Column::Event] = eventname::kAnswer;
        entry[Column::Barcode] = text;
        entry[Column::Terminal] = text;
        std::string line;
        auditline::append(line, brasilia(21, 9, 0, 0), entry);
        ASSERT_TRUE(line.ends_with("\r\n"));
        const std::string_view body(line.data(), line.size() - 2);
        EXPECT_EQ(body.find_first_of("\r\n"), std::string_view::npos) << line;
        const SpreadsheetRow row = asSpreadsheetReads(body);
        EXPECT_FALSE(row.quoteLeftOpen) << line;
        ASSERT_EQ(row.cells.size(), kColumnCount) << line;
        for (const std::string& cell : row.cells) {
            EXPECT_FALSE(startsAFormula(cell)) << line;
        }
    }
}

TEST(AuditFieldTest, LinesOfAnotherShapeAreRefused) {
    const char* const lines[] = {
        "\"open;quote",  // a quote never closed: a line cut short
        "a\"b;c",        // a quote inside an unquoted field
        "\"a\"b;c",      // text after a closing quote
        "bad\\escape",   // an escape we never write
        "cut\\",         // an escape cut short
        "hex\\x4",       // a hex escape cut short
        "hex\\xZZ",
    };
    for (const char* line : lines) {
        EXPECT_FALSE(auditfield::split(line).has_value()) << line;
    }
}

TEST(AuditLineTest, TheTimeIsLocalToTheMillisecondWithItsOffset) {
    AuditEntry entry;
    entry[Column::Event] = eventname::kServiceStarted;
    std::string line;
    auditline::append(line, brasilia(21, 22, 1, 2, 345), entry);
    EXPECT_TRUE(line.starts_with("2026-12-21 22:01:02.345 -03:00;serviço iniciado;")) << line;

    line.clear();
    const common::LocalTime eastern{brasilia(21, 0, 0, 0, 7).utc, std::chrono::minutes(5 * 60 + 30)};
    auditline::append(line, eastern, entry);
    EXPECT_TRUE(line.starts_with("2026-12-21 08:30:00.007 +05:30;")) << line;

    const auto parsed = auditline::parse(std::string_view(line).substr(0, line.size() - 2));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ((*parsed)[Column::Event], "serviço iniciado");
    EXPECT_EQ(parsed->day(), "2026-12-21");
}

TEST(AuditLineTest, TheFileOpensWithAByteOrderMarkAndTheColumnNames) {
    EXPECT_EQ(auditline::fileOpening(),
              "\xEF\xBB\xBF"
              "Data e hora;Evento;Terminal;Socket;Código;Resultado;Descrição;Preço;Código anterior;"
              "Descrição anterior;Preço anterior;Autor;Linha 1;Linha 2;Tempo\r\n");
}

}  // namespace

// CSV as shops' spreadsheets save it: one small file per case under tests/data/csv-import,
// read the way catalogue-tool import reads it; and the export read back in both forms.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/csv/ProductCsv.h"
#include "catalogue/csv/ShopPrice.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/support/VersionList.h"

using namespace consulta::catalogue;
using namespace consulta::catalogue::csv;
using namespace consulta::testing;

namespace consulta::catalogue::csv::productcsv {
// So a failing comparison prints the notes.
void PrintTo(const LineNote& note, std::ostream* out) {
    *out << placeOf(note) << ": " << note.text;
}
}  // namespace consulta::catalogue::csv::productcsv

namespace {

using productcsv::LineNote;

// One file to import and everything the import must say about it. Refusals, warnings and ignored
// columns are compared for every case, so an empty list there asserts that nothing is reported.
// Empty records in a refused case assert nothing, because they are not compared.
struct ImportCase {
    const char* file;
    std::vector<Version> records;  // checked when nothing is refused
    // A note holds the spreadsheet row, then the file line, then the text. The lists are compared
    // element by element, so order and exact wording both count.
    std::vector<LineNote> refusals;
    std::vector<LineNote> warnings;
    // Header names are expected in UTF-8 ("\xC3\xB3" for ó), unlike the descriptions, which are
    // code-page bytes.
    std::vector<std::string> ignoredColumns;
};

// The leading 0 is the row state an imported record must have. std::nullopt stands for a blank
// cell, which is a different value from an empty text.
Version record(const char* barcode, std::optional<std::string> description, std::optional<double> price) {
    return {0, barcode, std::move(description), price};
}

// Descriptions are code-page bytes: "\xC9" is É.
const std::vector<Version> kCoffeeAndMilk = {
    record("2000000000015", "CAF\xC9 TORRADO 500G", 12.9),
    record("2000000000022", "LEITE 1L", 4.99),
};

// Starts with a blank because it is joined straight after the barcode as the cell showed it, as in
// "código de barras 7,89100E+12" + kAsNumber.
const std::string kAsNumber =
    " foi gravado pela planilha como número: formate a coluna do código de barras como texto, confira os "
    "dígitos e salve de novo";

const std::string kMixed =
    "o arquivo mistura texto em UTF-8 com bytes que não são UTF-8 (como os do windows-1252), e não pode ser "
    "lido de um só jeito sem trocar letras: salve a lista de novo como CSV UTF-8";

std::string kControl(const std::string& shown) {
    return " tem um caractere de controle (" + shown +
           "), que o arquivo de produtos não guarda: apague-o na planilha e salve de novo";
}

// Belongs to a warning, not a refusal: the price is still taken with all its decimals, so "12,987"
// must give 12.987 and not 12.99.
const std::string kMoreThanCents =
    " tem mais de duas casas decimais: os terminais mostram assim; arredonde a célula";

const ImportCase kCases[] = {
    {"separator-semicolon.csv", kCoffeeAndMilk, {}, {}, {}},
    {"separator-comma.csv", kCoffeeAndMilk, {}, {}, {}},
    {"separator-tab.csv", kCoffeeAndMilk, {}, {}, {}},
    {"utf16-unicode-text.txt", kCoffeeAndMilk, {}, {}, {}},
    {"utf8-byte-order-mark.csv",
     {record("2000000000015",
             "A\xC7\xDA"
             "CAR 1KG",
             4.49)},
     {},
     {},
     {}},
    {"windows-1252.csv",
     {record("2000000000015", "CAF\xC9 TORRADO 500G", 12.9), record("2000000000022",
                                                                    "P\xC3O DE A\xC7\xDA"
                                                                    "CAR\x85",
                                                                    3.5)},
     {},
     {},
     {}},
    {"quoted-fields.csv",
     {record("2000000000015", "SUCO \"UVA\" 1L", 7.25), record("2000000000022", "ARROZ; FEIJ\xC3O", 1299),
      record("2000000000039", "LINHA\r\nDUAS", 1), record("2000000000046", "  ESPA\xC7OS ", std::nullopt),
      record("2000000000053", std::nullopt, 2)},
     {},
     {{5, 6, "sem preço: os terminais vão mostrar o produto sem preço"}},
     {}},
    {"header-order-and-case.csv",
     {record("2000000000015", "CAF\xC9 TORRADO 500G", 12.9)},
     {},
     {},
     {"Estoque"}},  // "Unidade" is the offer's unit of measure: UN is "un"
    {"header-specific-name-wins.csv",
     {record("2000000000015", "CAF\xC9 TORRADO 500G", 12.9)},
     {},
     {},
     {"C\xC3\xB3"
      "digo"}},
    {"header-two-descriptions.csv",
     {},
     {{1, 1,
       "as colunas \"Produto\" e \"Descrição\" são ambas a coluna da descrição: renomeie a que deve "
       "ficar de fora"}},
     {},
     {}},
    {"header-no-price.csv",
     {},
     {{1, 1, "falta a coluna do preço: o cabeçalho precisa de uma com nome como Preco, Preço, Valor"}},
     {},
     {}},
    {"empty.csv",
     {},
     {{1, 1, "o arquivo está vazio: ele precisa de um cabeçalho como BarCode;Produto;Preco"}},
     {},
     {}},
    {"price-forms.csv",
     {record("2000000000015", "DECIMAL COMMA", 12.9), record("2000000000022", "DECIMAL POINT", 12.9),
      record("2000000000039", "THOUSANDS BR", 1299), record("2000000000046", "THOUSANDS US", 1299),
      record("2000000000053", "CURRENCY", 5.49), record("2000000000060", "BLANKS", 3.5),
      record("20000011", "WHOLE", 7)},
     {},
     {},
     {}},
    // One encoding per file: UTF-8 beside bytes UTF-8 does not have is read no way right.
    {"refuse-mixed-encodings.csv", {}, {{3, 3, kMixed}}, {}, {}},
    {"refuse-utf8-header-windows-1252-body.csv", {}, {{3, 3, kMixed}}, {}, {}},
    // The product file cannot hold C0 controls but TAB, CR and LF; the price is no number.
    {"refuse-control-characters.csv",
     {},
     {{2, 2, "descrição \"SAL\\x00MARCA\"" + kControl("\\x00")},
      {3, 3, "código de barras \"20000\\x0000000022\"" + kControl("\\x00")},
      {4, 4, "preço \"21\\x0090\" não é um número"},
      {5, 5, "descrição \"CAF\\x01E\"" + kControl("\\x01")},
      {6, 6, "código de barras \"2000000000053\\x1B\"" + kControl("\\x1B")}},
     {},
     {}},
    {"refuse-duplicate-barcode.csv",
     {},
     {{4, 4, "código de barras 2000000000015 repete o da linha 2"}},
     {},
     {}},
    {"refuse-empty-barcode.csv", {}, {{3, 3, "código de barras vazio"}}, {}, {}},
    {"refuse-barcode-as-number.csv",
     {},
     {{2, 2, "código de barras 7,89100E+12" + kAsNumber},
      {3, 3, "código de barras 7.89100E+12" + kAsNumber},
      {4, 4, "código de barras 2000000000015,00" + kAsNumber}},
     {},
     {}},
    // A barcode typed as a number in a cell with thousands separators or currency format.
    {"refuse-barcode-thousands.csv",
     {},
     {{2, 2, "código de barras 7.891.000.100.318,00" + kAsNumber},
      {3, 3, "código de barras R$ 7.891.000.100.318,00" + kAsNumber},
      {4, 4, "código de barras 7,891,000,100,318.00" + kAsNumber},
      {5, 5, "código de barras 7.891.000.100.318" + kAsNumber},
      {6, 6, "código de barras R$ 7891000100318" + kAsNumber},
      {7, 7, "código de barras R$\t7.891.000.100.318,00" + kAsNumber}},
     {},
     {}},
    // The blanks a spreadsheet leaves around a cell's text are the same for every column.
    {"blanks-around-cells.csv",
     {record("2000000000015", "CAFE", 12.9), record("2000000000022", "LEITE", 4.99)},
     {},
     {},
     {}},
    // Empty rows as a spreadsheet writes them with every text cell quoted, and without.
    {"blank-rows-quoted.csv",
     {record("2000000000015", "CAF\xC9", 12.9), record("2000000000022", "LEITE", 4.99)},
     {},
     {},
     {}},
    // After a cell holding line breaks the spreadsheet's row and the file's line part.
    {"rows-after-line-break.csv",
     {},
     {{3, 5, "preço \"doze\" não é um número"}, {5, 7, "código de barras vazio"}},
     {},
     {}},
    {"warn-more-than-cents.csv",
     {record("2000000000015", "CAF\xC9", 12.987), record("2000000000022", "LEITE", 4.99),
      record("2000000000039", "ARROZ", 1.299)},
     {},
     {{2, 2, "preço \"12,987\"" + kMoreThanCents}, {4, 4, "preço \"1.299\"" + kMoreThanCents}},
     {}},
    {"refuse-negative-price.csv",
     {},
     {{2, 2, "preço negativo \"-12,90\""}, {3, 3, "preço negativo \"R$ -4,99\""}},
     {},
     {}},
    {"refuse-unreadable-price.csv",
     {},
     {{2, 2, "preço \"doze\" não é um número"},
      {3, 3, "preço \"1,2,3\" não é um número"},
      {4, 4, "preço \"12,5%\" não é um número"}},
     {},
     {}},
    {"refuse-broken-lines.csv",
     {},
     {{2, 2, "4 campos onde o cabeçalho tem 3"},
      {3, 3, "texto depois das aspas que fecham um campo"},
      {4, 4, "1 campo onde o cabeçalho tem 3"},
      {5, 5, "um campo entre aspas não foi fechado"}},
     {},
     {}},
    {"warn-check-digit.csv",
     {record("2000000000016", "EAN-13", 1), record("20000012", "EAN-8", 2),
      record("12000000000013", "GTIN-14", 3)},
     {},
     {{2, 2, "código de barras 2000000000016: dígito verificador errado para 13 dígitos (o certo é 5)"},
      {3, 3, "código de barras 20000012: dígito verificador errado para 8 dígitos (o certo é 1)"},
      {4, 4, "código de barras 12000000000013: dígito verificador errado para 14 dígitos (o certo é 2)"}},
     {}},
    {"warn-lost-zeros.csv",
     {record("23456789015", "ONZE", 1), record("201234567899", "DOZE", 2)},
     {},
     {{2, 2,
       "código de barras 23456789015 tem 11 dígitos: se for um EAN-13 cujos zeros à esquerda a planilha "
       "tirou, os terminais vão enviar 0023456789015"},
      {3, 3,
       "código de barras 201234567899 tem 12 dígitos: se for um EAN-13 cujos zeros à esquerda a planilha "
       "tirou, os terminais vão enviar 0201234567899"}},
     {}},
    {"warn-description.csv",
     {record("2000000000015", "ARROZ TIPO 1 TIO JOC", 21.9), record("2000000000022", "CAF\xC9 ?", 12.9),
      record("2000000000039", "SEM PRE\xC7O", std::nullopt)},
     {},
     {{2, 2,
       "descrição \"ARROZ TIPO 1 TIO JOCA 5KG PACOTE\" cortada em 20 caracteres: \"ARROZ TIPO 1 TIO JOC\""},
      {3, 3,
       "descrição \"CAF\xC3\x89 \xE2\x98\x95\" tem caracteres fora do windows-1252, gravados como \"?\""},
      {4, 4, "sem preço: os terminais vão mostrar o produto sem preço"}},
     {}},
};

// The import gets only the bytes of each file, never its name, so separator and encoding have to
// be found from the content. The EXPECT checks do not stop the loop, so one run shows the failures
// of all the cases.
TEST(ProductCsvTest, ReadsWhatSpreadsheetsSave) {
    for (const ImportCase& c : kCases) {
        SCOPED_TRACE(c.file);
        // The folder and "/csv-import/" are joined as adjacent literals, so CP_TEST_DATA_DIR has
        // to be defined as a quoted string.
        const std::string bytes = samples::readFile(std::string(CP_TEST_DATA_DIR "/csv-import/") + c.file);
        const productcsv::Import import = productcsv::read(bytes);
        EXPECT_EQ(import.refusals, c.refusals);
        EXPECT_EQ(import.warnings, c.warnings);
        EXPECT_EQ(import.ignoredColumns, c.ignoredColumns);
        // What data a refused import carries is left open here; only a file without refusals has
        // its records checked, warnings or not.
        if (c.refusals.empty()) {
            EXPECT_EQ(versionsOf(import.data), c.records);
            // Imported records must arrive as a plain table, with no changes logged against it.
            EXPECT_TRUE(import.data.changeLog.empty());
        }
    }
}

// The import folder keeps the first notes only: the others are counted, and the records are
// what they would be with every note kept.
TEST(ProductCsvTest, NotesBeyondTheKeptOnesAreCountedOnly) {
    const std::string dir = CP_TEST_DATA_DIR "/csv-import/";
    const productcsv::Import refused =
        productcsv::read(samples::readFile(dir + "refuse-unreadable-price.csv"), 1);
    EXPECT_EQ(refused.refusals, (std::vector<LineNote>{{2, 2, "preço \"doze\" não é um número"}}));
    EXPECT_EQ(refused.refusalCount, 3u);
    const std::string warned = samples::readFile(dir + "warn-check-digit.csv");
    const productcsv::Import all = productcsv::read(warned);
    const productcsv::Import first = productcsv::read(warned, 1);
    EXPECT_EQ(first.warnings, std::vector<LineNote>(all.warnings.begin(), all.warnings.begin() + 1));
    EXPECT_EQ(first.warningCount, 3u);
    EXPECT_EQ(all.warningCount, 3u);
    EXPECT_EQ(first.data, all.data);
}

TEST(ProductCsvTest, PlaceNamesTheFileLineWhereItDiffers) {
    EXPECT_EQ(productcsv::placeOf({17, 17, ""}), "linha 17");
    EXPECT_EQ(productcsv::placeOf({17, 19, ""}), "linha 17 (linha 19 do arquivo)");
}

// Calls the price reader directly, without a CSV around it. The cases fix how separators are told
// apart: with both kinds present the last one is the decimal, so "1.299.000,5" is 1299000.5, while
// "1.29,00" fails because its group after the point has two digits instead of three.
TEST(ProductCsvTest, PriceFormsAndTheirLimits) {
    using shopprice::Reading;
    const struct {
        std::u16string text;
        Reading reading;
        // Compared for Price and Negative only; the 0 beside Blank and Unreadable just fills the
        // field.
        double value;
    } cases[] = {
        {u"1.299", Reading::Price, 1.299},  // a lone separator is the decimal one
        {u"1,299", Reading::Price, 1.299},
        {u"1.299.000", Reading::Price, 1299000},  // more than once: thousands
        {u"1.299.000,5", Reading::Price, 1299000.5},
        {u"2.675", Reading::Price, 2.675},
        {u"\u00A0R$\u00A012,90\u00A0", Reading::Price, 12.9},  // the blanks a pt_BR currency format uses
        {u"r$0,99", Reading::Price, 0.99},
        {u"+3", Reading::Price, 3},
        {u"-0,00", Reading::Price, 0},
        {u"1,5E-7", Reading::Price, 1.5e-7},
        {u"1e+20", Reading::Price, 1e20},
        {u"  ", Reading::Blank, 0},
        {u"-R$ 3,50", Reading::Negative, -3.5},
        {u"1.29,00", Reading::Unreadable, 0},  // groups of three
        {u"12.34.5", Reading::Unreadable, 0},
        {u"1,299.00.00", Reading::Unreadable, 0},
        {u"12,", Reading::Unreadable, 0},
        {u"R$", Reading::Unreadable, 0},
        {u"US$ 3", Reading::Unreadable, 0},
        {u"1e400", Reading::Unreadable, 0},
        {u"1e", Reading::Unreadable, 0},
        {u"(3,50)", Reading::Unreadable, 0},
    };
    for (const auto& c : cases) {
        // Keeps only the low byte of each UTF-16 unit, which is enough to recognise the case in a
        // failure message and plays no part in the check.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const shopprice::PriceReading reading = shopprice::read(c.text);
        EXPECT_EQ(reading.reading, c.reading);
        if (c.reading == Reading::Price || c.reading == Reading::Negative) {
            // Stops the test before an empty optional would be dereferenced on the next line.
            ASSERT_TRUE(reading.value);
            // Exact equality on purpose of the contract: 2.675 must be the same double the
            // compiler makes of the literal, with no rounding error gathered digit by digit.
            EXPECT_EQ(*reading.value, c.value);
            // 0.0 == -0.0 holds, so the comparison above cannot tell them apart; "-0,00" must come
            // back as zero without a sign.
            EXPECT_FALSE(std::signbit(*reading.value) && c.value == 0);
        }
    }
}

// What a shop's table can hold and the import takes: every barcode present and different,
// no negative price. Descriptions that need quoting in one form or the other.
ProductData shopTable() {
    // Row states vary, so the isCurrent filter of the export test has something to decide on.
    // Empty and blank descriptions both occur and must stay distinct, as must outer blanks, tabs
    // and line breaks. The prices run from 1e-7 to 1.5e300.
    ProductData data;
    setVersions(data, {
                          {4, "7891000100103", "CAF\xC9 & LEITE <1L>", 3.5},
                          {0, "789",
                           "A\xC7\xDA"
                           "CAR \"ESP\" 'A'",
                           10.0},
                          {5, "OLD", "superseded", 1.0},
                          {12, "2000000000015", "", 2.675},
                          {6, "DELETED", std::nullopt, std::nullopt},
                          {0, "  X ", "\xC3\xD5\xC7 \x80", 1234.5},
                          {0, "0", std::nullopt, 0.0},
                          {0, "TAB", "TAB\tCR\rLF\nBS\\", std::nullopt},
                          {0, "SEMI", "A; B, C", 0.1},
                          {0, "TINY", "\xA0NBSP\xA0", 1e-7},
                          {0, "HUGE", "x", 1.5e300},
                          {0, "SEVENTEEN", "0.1 + 0.2", 0.1 + 0.2},  // needs all 17 digits
                      });
    return data;
}

// Writes the table in each form, reads the text back and expects the current records in their old
// order. Warnings are not checked: a price such as 2.675 has more than two decimals, which the
// import warns about.
TEST(ProductCsvTest, ExportReadsBackToTheSameRecordsInBothForms) {
    const ProductData table = shopTable();
    std::vector<Version> current;
    for (const Version& v : versionsOf(table)) {
        if (isCurrent(v.rowState)) {
            // The state is reset to 0 because the CSV has only barcode, description and price
            // columns, so the original state cannot come back.
            current.push_back({0, v.barcode, v.description, v.price});
        }
    }
    for (productcsv::Form form : {productcsv::Form::Plain, productcsv::Form::Spreadsheet}) {
        SCOPED_TRACE(form == productcsv::Form::Plain ? "plain" : "spreadsheet");
        // The reader is not told which form it gets; one call has to cope with both.
        const productcsv::Import back = productcsv::read(productcsv::write(table, form));
        EXPECT_EQ(back.refusals, std::vector<LineNote>{});
        EXPECT_EQ(versionsOf(back.data), current);
    }
}

// Pins the exact bytes of both forms for one table. The spreadsheet form has a byte order mark,
// semicolons and a decimal comma; the plain form has no mark, commas and a decimal point.
TEST(ProductCsvTest, SpreadsheetFormIsWhatABrazilianSpreadsheetOpens) {
    ProductData data;
    setVersions(data, {{4, "2000000000015",
                        "CAF\xC9; MO\xCD"
                        "DO",
                        12.9},
                       {0, "2000000000022", "", std::nullopt}});
    // The description is quoted because it contains the separator ";", while 12,9 needs no quotes
    // here. An empty description is written as "" and a blank price as nothing, which keeps empty
    // and blank apart. Code-page \xCD becomes the UTF-8 pair \xC3\x8D.
    EXPECT_EQ(productcsv::write(data, productcsv::Form::Spreadsheet),
              "\xEF\xBB\xBF"
              "BarCode;Produto;Preco\r\n"
              "2000000000015;\"CAF\xC3\x89; MO\xC3\x8D"
              "DO\";12,9\r\n"
              "2000000000022;\"\";\r\n");
    // With a comma as separator the semicolon in the same description is ordinary text, so the
    // quotes go.
    EXPECT_EQ(productcsv::write(data, productcsv::Form::Plain),
              "BarCode,Produto,Preco\r\n"
              "2000000000015,CAF\xC3\x89; MO\xC3\x8D"
              "DO,12.9\r\n"
              "2000000000022,\"\",\r\n");
}

}  // namespace

#include "catalogue/csv/ProductCsv.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "catalogue/CodePage.h"
#include "catalogue/NumberText.h"
#include "catalogue/csv/BarcodeCheck.h"
#include "catalogue/csv/CsvReader.h"
#include "catalogue/csv/CsvText.h"
#include "catalogue/csv/ImportTexts.h"
#include "catalogue/csv/ProductColumns.h"
#include "catalogue/csv/ShopPrice.h"
#include "common/Utf8.h"

namespace consulta::catalogue::csv::productcsv {

namespace {

constexpr std::size_t kBarcodeWidth = 50;
constexpr std::size_t kDescriptionWidth = 20;

std::string utf8(std::u16string_view text) {
    return common::utf8::fromUtf16(text);
}

// In quotes, with any control character escaped: the notes go to the log and the reports.
std::string quoted(std::u16string_view text) {
    return "\"" + importtexts::shownName(utf8(text)) + "\"";
}

// The code page's bytes, and whether every character had its own byte.
std::pair<std::string, bool> toCodePage(std::u16string_view text) {
    std::string bytes = catalogue::codepage::fromUtf16(text);
    return {bytes, catalogue::codepage::toUtf16(bytes) == text};
}

// The separator that makes the most sense of the header line.
struct Header {
    char16_t separator = u';';
    CsvRecord record;
    HeaderReading reading;
};

std::optional<Header> readHeaderLine(std::u16string_view text) {
    std::optional<Header> best;
    for (char16_t separator : {u';', u',', u'\t'}) {
        Header header{separator, {}, {}};
        CsvReader reader(text, separator);
        if (!reader.next(header.record)) {
            return std::nullopt;
        }
        header.reading = readHeader(header.record.fields);
        if (!best || header.reading.recognised > best->reading.recognised ||
            (header.reading.recognised == best->reading.recognised &&
             header.record.fields.size() > best->record.fields.size())) {
            best = std::move(header);
        }
    }
    return best;
}

// A computed cell saved with more decimals than it shows (12,987): whole cents are within a
// rounding error of a multiple of 0.01.
// A C0 control the product file cannot hold (TAB, CR and LF it writes as references).
std::optional<char16_t> controlIn(std::u16string_view text) {
    for (const char16_t c : text) {
        if (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') {
            return c;
        }
    }
    return std::nullopt;
}

std::string controlRefusal(const char* field, std::u16string_view text, char16_t control) {
    return std::string(field) + " " + quoted(text) + " tem um caractere de controle (" +
           importtexts::shownName(std::string(1, static_cast<char>(control))) +
           "), que o arquivo de produtos não guarda: apague-o na planilha e salve de novo";
}

bool hasMoreThanCents(double price) {
    const double cents = price * 100;
    return std::abs(cents - std::round(cents)) > 1e-6 * std::max(1.0, std::abs(cents));
}

// Reads the records after the header into an Import, checking each as a shop's data.
class RecordReader {
public:
    RecordReader(Import& import, const ProductColumns& columns, std::size_t fieldCount)
        : import_(import), columns_(columns), fieldCount_(fieldCount) {}

    void take(const CsvRecord& record) {
        line_ = record.line;
        row_ = record.row;
        if (!record.problem.empty()) {
            refuse(record.problem);
            return;
        }
        if (record.fields.size() != fieldCount_) {
            const std::size_t n = record.fields.size();
            refuse(std::to_string(n) + (n == 1 ? " campo" : " campos") + " onde o cabeçalho tem " +
                   std::to_string(fieldCount_));
            return;
        }
        const std::size_t refusalsBefore = import_.refusals.size();
        const std::optional<std::string> barcodeBytes = barcode(record.fields[columns_.barcode]);
        const std::optional<std::string> descriptionBytes = description(record.fields[columns_.description]);
        const std::optional<double> priceValue = price(record.fields[columns_.price]);
        if (import_.refusals.size() == refusalsBefore) {
            import_.data.append({0, barcodeBytes, descriptionBytes, priceValue});
        }
    }

private:
    void refuse(std::string text) { import_.refusals.push_back({row_, line_, std::move(text)}); }
    void warn(std::string text) { import_.warnings.push_back({row_, line_, std::move(text)}); }

    std::optional<std::string> barcode(const CsvField& field) {
        if (field.text.empty()) {
            refuse("código de barras vazio");
            return std::nullopt;
        }
        if (const std::optional<char16_t> control = controlIn(field.text)) {
            refuse(controlRefusal("código de barras", field.text, *control));
            return std::nullopt;
        }
        if (barcodecheck::isSpreadsheetNumber(field.text)) {
            refuse("código de barras " + utf8(field.text) +
                   " foi gravado pela planilha como número: formate a coluna do código de barras como texto, "
                   "confira os dígitos e salve de novo");
            return std::nullopt;
        }
        auto [bytes, exact] = toCodePage(field.text);
        if (!exact) {
            refuse("código de barras " + quoted(field.text) + " tem um caractere fora do windows-1252");
        } else if (bytes.size() > kBarcodeWidth) {
            refuse("código de barras com mais de " + std::to_string(kBarcodeWidth) + " caracteres");
        } else if (auto [first, isNew] = rows_.emplace(bytes, row_); !isNew) {
            refuse("código de barras " + utf8(field.text) + " repete o da linha " +
                   std::to_string(first->second));
        } else if (auto doubt = barcodecheck::doubt(bytes)) {
            warn(*doubt);
        }
        return bytes;
    }

    std::optional<std::string> description(const CsvField& field) {
        if (field.text.empty()) {
            return field.quoted ? std::optional<std::string>("") : std::nullopt;
        }
        if (const std::optional<char16_t> control = controlIn(field.text)) {
            refuse(controlRefusal("descrição", field.text, *control));
            return std::nullopt;
        }
        auto [bytes, exact] = toCodePage(field.text);
        if (!exact) {
            warn("descrição " + quoted(field.text) +
                 " tem caracteres fora do windows-1252, gravados como \"" +
                 std::string(1, catalogue::codepage::kDefaultChar) + "\"");
        }
        if (bytes.size() > kDescriptionWidth) {
            bytes.resize(kDescriptionWidth);
            warn("descrição " + quoted(field.text) + " cortada em " + std::to_string(kDescriptionWidth) +
                 " caracteres: " + quoted(catalogue::codepage::toUtf16(bytes)));
        }
        return bytes;
    }

    std::optional<double> price(const CsvField& field) {
        const shopprice::PriceReading reading = shopprice::read(field.text);
        switch (reading.reading) {
            case shopprice::Reading::Price:
                if (hasMoreThanCents(*reading.value)) {
                    warn("preço " + quoted(field.text) +
                         " tem mais de duas casas decimais: os terminais mostram assim; arredonde a célula");
                }
                return reading.value;
            case shopprice::Reading::Blank:
                warn("sem preço: os terminais vão mostrar o produto sem preço");
                return std::nullopt;
            case shopprice::Reading::Negative:
                refuse("preço negativo " + quoted(field.text));
                return std::nullopt;
            case shopprice::Reading::Unreadable:
                break;
        }
        refuse("preço " + quoted(field.text) + " não é um número");
        return std::nullopt;
    }

    Import& import_;
    const ProductColumns& columns_;
    std::size_t fieldCount_;
    std::size_t line_ = 0;
    std::size_t row_ = 0;
    std::map<std::string, std::size_t> rows_;  // barcode -> the row it was first on
};

// Quoted when the reader would otherwise take it apart or trim it, or to mark an empty text.
void appendField(std::string& out, std::optional<std::string_view> value, char16_t separator) {
    if (!value) {
        return;
    }
    const std::u16string text = catalogue::codepage::toUtf16(*value);
    const char16_t special[] = {separator, u'"', u'\r', u'\n', u'\0'};
    const bool quote = text.empty() || text.find_first_of(special) != std::u16string::npos ||
                       csvtext::isBlank(text.front()) || csvtext::isBlank(text.back());
    if (!quote) {
        out += utf8(text);
        return;
    }
    out += '"';
    for (char c : utf8(text)) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

}  // namespace

std::string placeOf(const LineNote& note) {
    std::string place = "linha " + std::to_string(note.row);
    if (note.line != note.row) {
        place += " (linha " + std::to_string(note.line) + " do arquivo)";
    }
    return place;
}

Import read(std::string_view bytes) {
    Import import;
    const csvtext::DecodedText decoded = csvtext::decode(bytes);
    if (decoded.mixedAtLine) {
        import.refusals.push_back(
            {*decoded.mixedAtLine, *decoded.mixedAtLine,
             "o arquivo mistura texto em UTF-8 com bytes que não são UTF-8 (como os do windows-1252), e não "
             "pode ser lido de um só jeito sem trocar letras: salve a lista de novo como CSV UTF-8"});
        return import;
    }
    std::optional<Header> header = readHeaderLine(decoded.text);
    if (!header) {
        import.refusals.push_back(
            {1, 1, "o arquivo está vazio: ele precisa de um cabeçalho como BarCode;Produto;Preco"});
        return import;
    }
    if (!header->record.problem.empty() || !header->reading.columns) {
        const std::string& problem =
            header->record.problem.empty() ? header->reading.problem : header->record.problem;
        import.refusals.push_back({header->record.row, header->record.line, problem});
        return import;
    }
    const ProductColumns& columns = *header->reading.columns;
    for (const std::u16string& name : columns.ignored) {
        import.ignoredColumns.push_back(utf8(name));
    }
    RecordReader records(import, columns, header->record.fields.size());
    CsvReader reader(decoded.text, header->separator);
    CsvRecord record;
    reader.next(record);  // the header
    while (reader.next(record)) {
        if (record.problem.empty() && record.isEmpty()) {
            continue;
        }
        records.take(record);
    }
    return import;
}

std::string write(const catalogue::ProductData& data, Form form) {
    const bool spreadsheet = form == Form::Spreadsheet;
    const char16_t separator = spreadsheet ? u';' : u',';
    std::string out = spreadsheet ? "\xEF\xBB\xBF"
                                    "BarCode;Produto;Preco\r\n"
                                  : "BarCode,Produto,Preco\r\n";
    for (std::size_t index = 0; index < data.versions.size(); ++index) {
        const catalogue::VersionValues v = data.version(index);
        if (!catalogue::isCurrent(v.rowState)) {
            continue;
        }
        appendField(out, v.barcode, separator);
        out += static_cast<char>(separator);
        appendField(out, v.description, separator);
        out += static_cast<char>(separator);
        if (v.price) {
            out += catalogue::numbertext::shortest(*v.price, spreadsheet ? ',' : '.');
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace consulta::catalogue::csv::productcsv

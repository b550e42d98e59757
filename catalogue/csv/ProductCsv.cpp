#include "catalogue/csv/ProductCsv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "catalogue/CodePage.h"
#include "catalogue/csv/BarcodeCheck.h"
#include "catalogue/csv/CsvReader.h"
#include "catalogue/csv/CsvText.h"
#include "catalogue/csv/OfferColumns.h"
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

std::string quoted(std::u16string_view text) {
    return "\"" + utf8(text) + "\"";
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
bool hasMoreThanCents(double price) {
    const double cents = price * 100;
    return std::abs(cents - std::round(cents)) > 1e-6 * std::max(1.0, std::abs(cents));
}

// Reads the records after the header into an Import, checking each as a shop's data.
class RecordReader {
public:
    RecordReader(Import& import, const ProductColumns& columns, const offercolumns::Positions& offers,
                 std::size_t fieldCount)
        : import_(import), columns_(columns), offers_(offers), fieldCount_(fieldCount) {}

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
        offercolumns::Reading offer = offercolumns::read(offers_, record.fields, priceValue);
        for (std::string& text : offer.refusals) {
            refuse(std::move(text));
        }
        for (std::string& text : offer.warnings) {
            warn(std::move(text));
        }
        if (import_.refusals.size() == refusalsBefore) {
            import_.data.append({0, barcodeBytes, descriptionBytes, priceValue});
            import_.data.offers.set(static_cast<std::uint32_t>(import_.data.versions.size() - 1),
                                    offer.offer);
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
    const offercolumns::Positions& offers_;
    std::size_t fieldCount_;
    std::size_t line_ = 0;
    std::size_t row_ = 0;
    std::map<std::string, std::size_t> rows_;  // barcode -> the row it was first on
};

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u00A0';
}

// Quoted when the reader would otherwise take it apart or trim it, or to mark an empty text.
void appendField(std::string& out, std::optional<std::string_view> value, char16_t separator) {
    if (!value) {
        return;
    }
    const std::u16string text = catalogue::codepage::toUtf16(*value);
    const char16_t special[] = {separator, u'"', u'\r', u'\n', u'\0'};
    const bool quote = text.empty() || text.find_first_of(special) != std::u16string::npos ||
                       isBlank(text.front()) || isBlank(text.back());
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

// The shortest text that reads back to exactly the same value (12.9, 1e-07).
std::string priceText(double value, char decimalSeparator) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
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
    // The offer columns the list has are taken; the fields it lacks stay as the table has them.
    const offercolumns::Positions offers = offercolumns::find(header->record.fields);
    for (std::size_t i = 0; i < header->record.fields.size(); ++i) {
        const bool taken = i == columns.barcode || i == columns.description || i == columns.price ||
                           std::find(offers.begin(), offers.end(), i) != offers.end();
        if (!taken) {
            import.ignoredColumns.push_back(utf8(header->record.fields[i].text));
        }
    }
    for (std::size_t f = 0; f < kOfferFieldCount; ++f) {
        if (offers[f]) {
            const auto field = static_cast<OfferField>(f);
            import.data.offerFields.push_back({field, offerfields::descriptionOf(field)});
        }
    }
    RecordReader records(import, columns, offers, header->record.fields.size());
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
    // The offer columns only when some product has an offer, so a plain table's export is as ever.
    const bool offers = !data.offers.empty();
    std::string out = spreadsheet ? "\xEF\xBB\xBF"
                                    "BarCode;Produto;Preco"
                                  : "BarCode,Produto,Preco";
    out += offers ? offercolumns::headerCells(static_cast<char>(separator)) : "";
    out += "\r\n";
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
            out += priceText(*v.price, spreadsheet ? ',' : '.');
        }
        if (offers) {
            out += offercolumns::cells(data.offers.find(static_cast<std::uint32_t>(index)),
                                       static_cast<char>(separator), spreadsheet ? ',' : '.');
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace consulta::catalogue::csv::productcsv

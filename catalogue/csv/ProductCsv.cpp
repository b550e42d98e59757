#include "catalogue/csv/ProductCsv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "catalogue/CodePage.h"
#include "catalogue/NumberText.h"
#include "catalogue/ProductData.h"
#include "catalogue/csv/BarcodeCheck.h"
#include "catalogue/csv/CsvReader.h"
#include "catalogue/csv/CsvText.h"
#include "catalogue/csv/ImportTexts.h"
#include "catalogue/csv/OfferColumns.h"
#include "catalogue/csv/ProductColumns.h"
#include "catalogue/csv/ShopPrice.h"
#include "common/Utf8.h"

namespace consulta::catalogue::csv::productcsv {

namespace {

constexpr std::size_t kBarcodeWidth = kDefaultBarcodeWidth;
constexpr std::size_t kDescriptionWidth = kDefaultDescriptionWidth;

std::string utf8(std::u16string_view text) {
    return common::utf8::fromUtf16(text);
}

// In quotes, with any control character escaped: the notes go to the log and the reports.
std::string quoted(std::u16string_view text) {
    return "\"" + importtexts::shownName(utf8(text)) + "\"";
}

// The code page's bytes in `bytes` (its room used again), and whether every character had
// its own byte: a character the page lacks becomes its default character, so there are more
// of those than the text had.
bool toCodePage(std::u16string_view text, std::string& bytes) {
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        bytes.resize(text.size());  // ASCII, most of a shop's text: the same bytes in the page
        std::transform(text.begin(), text.end(), bytes.begin(),
                       [](char16_t c) { return static_cast<char>(c); });
        return true;
    }
    bytes.clear();
    catalogue::codepage::appendFromUtf16(bytes, text);
    const auto defaults = std::count(bytes.begin(), bytes.end(), catalogue::codepage::kDefaultChar);
    return defaults == std::count(text.begin(), text.end(), char16_t(catalogue::codepage::kDefaultChar));
}

// The row each barcode was first on, for a million rows: open addressing over the barcodes
// kept in one block of text, no block of memory per barcode. Each slot keeps part of its
// barcode's hash, so a probe seldom looks at a barcode that is not the one.
class FirstRows {
public:
    // Room for `rows` barcodes, so that a large list is not hashed again as it grows.
    void reserve(std::size_t rows) {
        slots_.assign(std::bit_ceil(std::max<std::size_t>(rows * 4 / 3 + 1, 1024)), 0);
        entries_.reserve(rows);
    }

    // The barcode's hash, its slot asked of memory ahead of firstOrKeep.
    std::uint64_t fetch(std::string_view barcode) const {
        const std::uint64_t hash = std::hash<std::string_view>{}(barcode);
        if (!slots_.empty()) {
            __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
        }
        return hash;
    }

    // The row `barcode` (at most 255 bytes, `hash` from fetch) was first on; nullopt when it is
    // new, and it is kept with `row`.
    std::optional<std::size_t> firstOrKeep(std::string_view barcode, std::uint64_t hash, std::size_t row) {
        if ((entries_.size() + 1) * 4 > slots_.size() * 3) {
            grow();
        }
        const auto tag = static_cast<std::uint32_t>(hash >> 32);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            const std::uint64_t held = slots_[at];
            if (held == 0) {
                slots_[at] = std::uint64_t(tag) << 32 | (entries_.size() + 1);
                entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(row),
                                    static_cast<std::uint8_t>(barcode.size())});
                text_ += barcode;
                return std::nullopt;
            }
            const Entry& entry = entries_[(held & 0xFFFFFFFF) - 1];
            if ((held >> 32) == tag && textOf(entry) == barcode) {
                return entry.row;
            }
        }
    }

private:
    struct Entry {
        std::uint32_t offset;
        std::uint32_t row;
        std::uint8_t length;
    };

    std::string_view textOf(const Entry& entry) const {
        return std::string_view(text_).substr(entry.offset, entry.length);
    }

    void grow() {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(old.size() * 2, 1024), 0);
        const std::size_t mask = slots_.size() - 1;
        for (const std::uint64_t held : old) {
            if (held == 0) {
                continue;
            }
            const std::uint64_t hash =
                std::hash<std::string_view>{}(textOf(entries_[(held & 0xFFFFFFFF) - 1]));
            std::size_t at = hash & mask;
            while (slots_[at] != 0) {
                at = (at + 1) & mask;
            }
            slots_[at] = held;
        }
    }

    std::string text_;
    std::vector<Entry> entries_;
    // 0, or the hash's upper half and an entry's index + 1.
    std::vector<std::uint64_t> slots_;
};

// The separator that makes the most sense of the header line.
struct Header {
    char16_t separator = u';';
    CsvRecord record;
    HeaderReading reading;
};

std::optional<Header> readHeaderLine(const csvtext::Units& text) {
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

// A computed cell saved with more decimals than it shows (12,987): whole cents are within a
// rounding error of a multiple of 0.01.
bool hasMoreThanCents(double price) {
    // The tolerance grows with the amount because the rounding error of a double does. 12.987
    // gives 1298.7 cents, 0.3 away from a whole one against about 0.0013 allowed; 12.90 stays well
    // within it.
    const double cents = price * 100;
    return std::abs(cents - std::round(cents)) > 1e-6 * std::max(1.0, std::abs(cents));
}

// Reads the records after the header into an Import, checking each as a shop's data.
class RecordReader {
public:
    // `rows`: at most how many rows follow, for the room taken at once.
    RecordReader(Import& import, const ProductColumns& columns, const offercolumns::Positions& offers,
                 std::size_t fieldCount, std::size_t notesKept, std::size_t rows)
        : import_(import),
          columns_(columns),
          offers_(offers),
          fieldCount_(fieldCount),
          notesKept_(notesKept) {
        firstRows_.reserve(rows);
        import_.data.versions.reserve(rows);
    }

    // Takes the record (`record` gets a spent one back, for its room) and checks the one
    // kAhead rows before it: the table of barcodes seen is far larger than the caches, and a
    // barcode's slot asked of memory that many rows early is there when its row is checked.
    // The rows are still checked, and their notes made, one at a time in order.
    void add(CsvRecord& record) {
        if (waiting_ == kAhead) {
            checkOldest();
        }
        Waiting& row = ring_[(oldest_ + waiting_++) % kAhead];
        std::swap(row.record, record);
        row.hash.reset();
        if (row.record.problem.empty() && row.record.fields.size() == fieldCount_) {
            const std::u16string& text = row.record.fields[columns_.barcode].text;
            row.barcodeInCodePage = toCodePage(text, row.barcode);
            if (!text.empty()) {
                row.hash = firstRows_.fetch(row.barcode);
            }
        }
    }

    // Checks the rows still waiting; the last call.
    void finish() {
        while (waiting_ > 0) {
            checkOldest();
        }
    }

private:
    static constexpr std::size_t kAhead = 16;

    // A row read, its barcode already in the code page and hashed.
    struct Waiting {
        CsvRecord record;
        std::string barcode;  // its room used again
        bool barcodeInCodePage = false;
        std::optional<std::uint64_t> hash;  // set when there is a barcode to look up
    };

    void checkOldest() {
        check(ring_[oldest_]);
        oldest_ = (oldest_ + 1) % kAhead;
        --waiting_;
    }

    void check(const Waiting& row) {
        const CsvRecord& record = row.record;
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
        const std::size_t refusalsBefore = import_.refusalCount;
        const std::optional<std::string_view> barcodeBytes = barcode(record.fields[columns_.barcode], row);
        const std::optional<std::string_view> descriptionBytes =
            description(record.fields[columns_.description]);
        const std::optional<double> priceValue = price(record.fields[columns_.price]);
        offercolumns::Reading offer = offercolumns::read(offers_, record.fields, priceValue);
        for (std::string& text : offer.refusals) {
            refuse(std::move(text));
        }
        for (std::string& text : offer.warnings) {
            warn(std::move(text));
        }
        if (import_.refusalCount == refusalsBefore) {
            import_.data.append({0, barcodeBytes, descriptionBytes, priceValue});
            import_.data.offers.set(static_cast<std::uint32_t>(import_.data.versions.size() - 1),
                                    offer.offer);
        }
    }

    void refuse(std::string text) { note(import_.refusals, import_.refusalCount, std::move(text)); }
    void warn(std::string text) { note(import_.warnings, import_.warningCount, std::move(text)); }
    void note(std::vector<LineNote>& notes, std::size_t& count, std::string text) const {
        if (++count <= notesKept_) {
            notes.push_back({row_, line_, std::move(text)});
        }
    }

    // The barcode's bytes (`row`'s), valid until the row is used again.
    std::optional<std::string_view> barcode(const CsvField& field, const Waiting& row) {
        if (!row.hash) {
            refuse("código de barras vazio");
            return std::nullopt;
        }
        const std::string& bytes = row.barcode;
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
        if (!row.barcodeInCodePage) {
            refuse("código de barras " + quoted(field.text) + " tem um caractere fora do windows-1252");
        } else if (bytes.size() > kBarcodeWidth) {
            refuse("código de barras com mais de " + std::to_string(kBarcodeWidth) + " caracteres");
        } else if (const std::optional<std::size_t> first = firstRows_.firstOrKeep(bytes, *row.hash, row_)) {
            refuse("código de barras " + utf8(field.text) + " repete o da linha " + std::to_string(*first));
        } else if (barcodecheck::isDoubtful(bytes)) {
            // Its text made only when kept: the folder keeps a thousand notes of a list that
            // may have a million such barcodes.
            if (import_.warningCount < notesKept_) {
                warn(*barcodecheck::doubt(bytes));
            } else {
                ++import_.warningCount;
            }
        }
        return bytes;
    }

    // The description's bytes, valid until the next row.
    std::optional<std::string_view> description(const CsvField& field) {
        if (field.text.empty()) {
            return field.quoted ? std::optional<std::string_view>("") : std::nullopt;
        }
        if (const std::optional<char16_t> control = controlIn(field.text)) {
            refuse(controlRefusal("descrição", field.text, *control));
            return std::nullopt;
        }
        std::string& bytes = description_;
        if (!toCodePage(field.text, bytes)) {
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
            // A missing price only warns and the product is still taken; a negative or unreadable
            // one refuses the row.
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
    std::size_t notesKept_;
    std::size_t line_ = 0;
    std::size_t row_ = 0;
    FirstRows firstRows_;
    std::array<Waiting, kAhead> ring_;
    std::size_t oldest_ = 0;
    std::size_t waiting_ = 0;
    std::string description_;  // the row's description in the code page, its room used again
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

Import read(std::string_view bytes, std::size_t notesKept) {
    Import import;
    // The refusals of the file as a whole, before any row.
    auto refuseFile = [&import](LineNote note) {
        import.refusals.push_back(std::move(note));
        import.refusalCount = 1;
        return import;
    };
    const csvtext::Detected detected = csvtext::detect(bytes);
    if (detected.mixedAtLine) {
        return refuseFile(
            {*detected.mixedAtLine, *detected.mixedAtLine,
             "o arquivo mistura texto em UTF-8 com bytes que não são UTF-8 (como os do windows-1252), e não "
             "pode ser lido de um só jeito sem trocar letras: salve a lista de novo como CSV UTF-8"});
    }
    const csvtext::Units text(detected);
    std::optional<Header> header = readHeaderLine(text);
    if (!header) {
        return refuseFile(
            {1, 1, "o arquivo está vazio: ele precisa de um cabeçalho como BarCode;Produto;Preco"});
    }
    if (!header->record.problem.empty() || !header->reading.columns) {
        const std::string& problem =
            header->record.problem.empty() ? header->reading.problem : header->record.problem;
        return refuseFile({header->record.row, header->record.line, problem});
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
    // Each row ends in a line feed but perhaps the last (a cell's line breaks only make this more),
    // in UTF-16 too; the room for them is taken once, not doubled as they come.
    const auto rows = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    RecordReader records(import, columns, offers, header->record.fields.size(),
                         std::max<std::size_t>(notesKept, 1), std::min(rows, bytes.size() / 2 + 1));
    CsvReader reader(text, header->separator);
    CsvRecord record;
    reader.next(record);  // the header
    while (reader.next(record)) {
        if (record.problem.empty() && record.isEmpty()) {
            continue;
        }
        records.add(record);
    }
    records.finish();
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
            out += catalogue::numbertext::shortest(*v.price, spreadsheet ? ',' : '.');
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

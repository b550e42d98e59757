/*
 * Converts between the product table and a three-column CSV text. For reading, parse takes records
 * one by one from CsvSplitter, turns the texts into code-page bytes and the price into a number,
 * and notes a bad row in problems before going on to the next. For writing, the current records go
 * back to UTF-8, quoted where needed. Both directions keep a blank text apart from an empty one.
 */
#include "ProductCsv.h"

#include <charconv>
#include <optional>

#include "CodePage.h"
#include "NumberText.h"
#include "Utf8.h"

namespace consulta::cataloguetool::productcsv {

namespace {

// Once the quotes are removed, the flag is all that tells "" from a field with nothing in it.
struct CsvField {
    std::string text;
    bool quoted = false;
};

// An empty problem means no fault found so far. The splitter sets it for bad quoting, and parse
// and textField for bad contents.
struct CsvRow {
    std::size_t line = 0;
    std::vector<CsvField> fields;
    std::string problem;
};

// Splits RFC 4180 records; a record ends at an unquoted CR LF or LF.
class CsvSplitter {
public:
    explicit CsvSplitter(std::string_view text) : text_(text) {}

    // False means the text is used up. A badly quoted record still gives true, with its problem
    // set, so the caller can report it and read on. A line end at the very end of the text adds no
    // extra record.
    bool next(CsvRow& row) {
        row = CsvRow{};
        if (pos_ >= text_.size()) {
            return false;
        }
        row.line = line_;
        CsvField field;
        // Set once the closing quote is read; after that only a comma or a line end may follow.
        bool afterQuote = false;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (field.quoted && !afterQuote) {
                if (c == '"') {
                    // A doubled quote inside quotes is one quote of the text: "a""b" reads as a"b.
                    if (pos_ < text_.size() && text_[pos_] == '"') {
                        field.text += '"';
                        ++pos_;
                    } else {
                        afterQuote = true;
                    }
                } else {
                    // A line end inside quotes belongs to the field but still counts as a line, so
                    // later records keep their right line numbers.
                    line_ += c == '\n';
                    field.text += c;
                }
                continue;
            }
            if (c == ',') {
                row.fields.push_back(std::move(field));
                field = CsvField{};
                afterQuote = false;
            } else if (c == '\n' || (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n')) {
                // Steps over the LF of a CR LF pair. A CR without an LF does not end the record.
                pos_ += c == '\r';
                ++line_;
                row.fields.push_back(std::move(field));
                return true;
            } else if (c == '"' && field.text.empty() && !field.quoted) {
                field.quoted = true;
            } else if (afterQuote || c == '"') {
                // Either a quote within an unquoted field or a character after the closing quote.
                // The character is dropped and the scan goes on, to find where the record ends.
                row.problem = "stray quote";
            } else {
                field.text += c;
            }
        }
        // An unclosed quote takes in the rest of the text, so this is the last record.
        if (field.quoted && !afterQuote) {
            row.problem = "quoted field not closed";
        }
        row.fields.push_back(std::move(field));
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

// UTF-8 to the code page; nullopt when a character is not in the page or the UTF-8 is invalid.
std::optional<std::string> toCodePage(const std::string& utf8) {
    std::u16string text = common::utf8::toUtf16(utf8);
    std::string bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        char b = catalogue::codepage::fromUtf16Char(c);
        // The default character marks one that the page lacks, so it is accepted only where the
        // text itself has a question mark.
        if (b == catalogue::codepage::kDefaultChar && c != u'?') {
            return std::nullopt;
        }
        bytes += b;
    }
    return bytes;
}

// A price with "." or "," as the decimal separator: optional sign, digits, optional
// fraction, optional exponent.
std::optional<double> parsePrice(std::string text) {
    // The form is checked by hand because from_chars would also take "inf" and "nan" and knows no
    // decimal comma. "1,50" gives 1.5, while "1.234,50" is refused at its second separator.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i, ++digits;
    }
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        text[i++] = '.';
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i, ++digits;
        }
    }
    // Digits on either side of the separator count, so ",5" and "5," pass but "," alone does not.
    if (digits == 0) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        std::size_t exponentDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i, ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return std::nullopt;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    // from_chars takes a leading minus but not a plus. At least one digit was found, so text[0]
    // exists.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    double value;
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
    // Refuses a number out of range for a double, such as 1e999.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// An empty result can mean a blank field or a failure, and a text that is too long is still
// returned, so the caller must look at problem.
std::optional<std::string> textField(const CsvField& field, std::string_view name, std::size_t width,
                                     std::string& problem) {
    if (field.text.empty()) {
        return field.quoted ? std::optional<std::string>("") : std::nullopt;
    }
    auto bytes = toCodePage(field.text);
    if (!bytes) {
        problem = std::string(name) + " holds a character outside windows-1252";
    } else if (bytes->size() > width) {
        // The width is compared with code-page bytes, one per character: "ç" counts once, though
        // it takes two bytes in UTF-8.
        problem = std::string(name) + " is longer than " + std::to_string(width) + " characters";
    }
    return bytes;
}

void appendCsvText(std::string& out, const std::optional<std::string>& value) {
    if (!value) {
        return;
    }
    std::string utf8 = common::utf8::fromUtf16(catalogue::codepage::toUtf16(*value));
    // The test for empty comes first because front and back need at least one character. It also
    // makes an empty text come out as "", apart from a blank.
    bool quote = utf8.empty() || utf8.find_first_of(",\"\r\n") != std::string::npos || utf8.front() == ' ' ||
                 utf8.back() == ' ';
    if (!quote) {
        out += utf8;
        return;
    }
    out += '"';
    for (char c : utf8) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    out += '"';
}

}  // namespace

catalogue::ProductData parse(std::string_view text, std::vector<std::string>& problems) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    catalogue::ProductData data;
    CsvSplitter splitter(text);
    CsvRow row;
    // The names must match exactly, case and order included; otherwise no row is read.
    if (!splitter.next(row) || row.fields.size() != 3 || row.fields[0].text != "BarCode" ||
        row.fields[1].text != "Produto" || row.fields[2].text != "Preco") {
        problems.push_back("line 1: the header must be BarCode,Produto,Preco");
        return data;
    }
    while (splitter.next(row)) {
        if (row.fields.size() == 1 && row.fields[0].text.empty() && !row.fields[0].quoted) {
            continue;  // an empty line
        }
        // Each later step runs only while the row has no problem, so a row reports just its first
        // one.
        if (row.problem.empty() && row.fields.size() != 3) {
            row.problem = "3 fields expected, found " + std::to_string(row.fields.size());
        }
        catalogue::ProductVersion version;
        if (row.problem.empty()) {
            version.barcode = textField(row.fields[0], "BarCode", 50, row.problem);
        }
        if (row.problem.empty()) {
            version.description = textField(row.fields[1], "Produto", 20, row.problem);
        }
        // An empty price is blank whether or not it was quoted.
        if (row.problem.empty() && !row.fields[2].text.empty()) {
            version.price = parsePrice(row.fields[2].text);
            if (!version.price) {
                row.problem = "Preco \"" + row.fields[2].text + "\" is not a number";
            }
        }
        if (!row.problem.empty()) {
            problems.push_back("line " + std::to_string(row.line) + ": " + row.problem);
            continue;
        }
        data.versions.push_back(std::move(version));
    }
    return data;
}

std::string write(const catalogue::ProductData& data) {
    std::string out = "BarCode,Produto,Preco\r\n";
    for (const catalogue::ProductVersion& v : data.versions) {
        if (!catalogue::isCurrent(v)) {
            continue;
        }
        appendCsvText(out, v.barcode);
        out += ',';
        appendCsvText(out, v.description);
        out += ',';
        // A blank price leaves the last field empty.
        if (v.price) {
            out += catalogue::numbertext::fileMoney(*v.price);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace consulta::cataloguetool::productcsv

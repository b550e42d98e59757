#include "catalogue/csv/CsvReader.h"

#include "catalogue/csv/CsvText.h"

namespace consulta::catalogue::csv {

namespace {

// A TAB that separates is no blank.
bool isBlank(char16_t c, char16_t separator) {
    return c != separator && csvtext::isBlank(c);
}

}  // namespace

bool CsvRecord::isEmpty() const {
    for (const CsvField& field : fields) {
        if (!field.text.empty()) {
            return false;
        }
    }
    return true;
}

// Consumes a line end at c (already taken) and counts the line.
bool CsvReader::atLineEnd(char16_t c) {
    if (c == u'\r') {
        if (pos_ < text_.size() && text_[pos_] == u'\n') {
            ++pos_;
        }
    } else if (c != u'\n') {
        return false;
    }
    ++line_;
    return true;
}

// From after the opening quote to after the closing one; a line break inside is part of the text.
void CsvReader::readQuoted(CsvField& field) {
    while (pos_ < text_.size()) {
        const char16_t c = text_[pos_++];
        if (c == u'"') {
            if (pos_ < text_.size() && text_[pos_] == u'"') {
                field.text += u'"';
                ++pos_;
                continue;
            }
            return;
        }
        if (c == u'\r' && pos_ < text_.size() && text_[pos_] == u'\n') {
            field.text += c;
            field.text += text_[pos_++];
            ++line_;
            continue;
        }
        line_ += c == u'\n' || c == u'\r';
        field.text += c;
    }
    field.quoted = false;  // marks the missing closing quote for closeField
}

void CsvReader::closeField(CsvRecord& record, CsvField& field, bool afterQuote) const {
    if (!field.quoted) {
        while (!field.text.empty() && isBlank(field.text.back(), separator_)) {
            field.text.pop_back();
        }
    }
    if (afterQuote && !field.quoted && record.problem.empty()) {
        record.problem = "um campo entre aspas não foi fechado";
    }
    if (afterQuote) {
        field.quoted = true;
    }
    record.fields.push_back(std::move(field));
    field = CsvField{};
}

bool CsvReader::next(CsvRecord& record) {
    record = CsvRecord{};
    if (pos_ >= text_.size()) {
        return false;
    }
    record.line = line_;
    record.row = ++row_;
    CsvField field;
    bool afterQuote = false;  // the field was quoted; only blanks may follow its closing quote
    while (pos_ < text_.size()) {
        const char16_t c = text_[pos_++];
        if (c == separator_) {
            closeField(record, field, afterQuote);
            afterQuote = false;
        } else if (atLineEnd(c)) {
            closeField(record, field, afterQuote);
            return true;
        } else if (afterQuote) {
            if (!isBlank(c, separator_) && record.problem.empty()) {
                record.problem = "texto depois das aspas que fecham um campo";
            }
        } else if (c == u'"' && field.text.empty()) {
            field.quoted = true;
            readQuoted(field);
            afterQuote = true;
        } else if (field.text.empty() && isBlank(c, separator_)) {
            continue;  // leading blanks of an unquoted field
        } else {
            field.text += c;  // a quote inside an unquoted field is taken as it is
        }
    }
    closeField(record, field, afterQuote);
    return true;
}

}  // namespace consulta::catalogue::csv

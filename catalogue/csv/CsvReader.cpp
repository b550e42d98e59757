#include "catalogue/csv/CsvReader.h"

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
        if (!text_.atEnd() && text_.peek() == u'\n') {
            text_.take();
        }
    } else if (c != u'\n') {
        return false;
    }
    ++line_;
    return true;
}

// From after the opening quote to after the closing one; a line break inside is part of the text.
void CsvReader::readQuoted(CsvField& field) {
    while (!text_.atEnd()) {
        const char16_t c = text_.take();
        if (c == u'"') {
            if (!text_.atEnd() && text_.peek() == u'"') {
                field.text += u'"';
                text_.take();
                continue;
            }
            return;
        }
        if (c == u'\r' && !text_.atEnd() && text_.peek() == u'\n') {
            field.text += c;
            field.text += text_.take();
            ++line_;
            continue;
        }
        line_ += c == u'\n' || c == u'\r';
        field.text += c;
        text_.appendRun(field.text, u'"');
    }
    field.quoted = false;  // marks the missing closing quote for closeField
}

// Hands the field over to the record, in the slot of the same place in the record before
// when there is one: its text keeps its room, so a row costs no new block once rows are alike.
void CsvReader::closeField(CsvRecord& record, CsvField& field, bool afterQuote) {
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
    if (used_ < record.fields.size()) {
        CsvField& slot = record.fields[used_];
        slot.text.swap(field.text);
        slot.quoted = field.quoted;
        field.text.clear();
        field.quoted = false;
    } else {
        record.fields.push_back(std::move(field));
        field = CsvField{};
    }
    ++used_;
}

bool CsvReader::next(CsvRecord& record) {
    record.problem.clear();
    used_ = 0;
    if (text_.atEnd()) {
        record.fields.clear();
        return false;
    }
    record.line = line_;
    record.row = ++row_;
    CsvField& field = spare_;
    field.text.clear();
    field.quoted = false;
    bool afterQuote = false;  // the field was quoted; only blanks may follow its closing quote
    while (!text_.atEnd()) {
        const char16_t c = text_.take();
        if (c == separator_) {
            closeField(record, field, afterQuote);
            afterQuote = false;
        } else if (atLineEnd(c)) {
            closeField(record, field, afterQuote);
            record.fields.resize(used_);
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
            text_.appendRun(field.text, separator_);
        }
    }
    closeField(record, field, afterQuote);
    record.fields.resize(used_);
    return true;
}

}  // namespace consulta::catalogue::csv

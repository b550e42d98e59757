#include "audit/AuditField.h"

#include <algorithm>
#include <array>

namespace consulta::audit::auditfield {

namespace {

constexpr char kQuote = '"';
constexpr char kEscape = '\\';
constexpr char kTextMark = '\'';
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

constexpr bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

bool needsTextMark(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    const char first = text.front();
    return first == '=' || first == '+' || first == '-' || first == '@' || first == kTextMark;
}

bool needsQuotes(std::string_view text) {
    return text.find_first_of("\";") != std::string_view::npos;
}

void appendEscaped(std::string& out, char c) {
    switch (c) {
        case kEscape:
            out += "\\\\";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (isControl(byte)) {
        out += "\\x";
        out += kHexDigits[byte >> 4];
        out += kHexDigits[byte & 0xF];
    } else if (c == kQuote) {
        out += "\"\"";
    } else {
        out += c;
    }
}

// The bytes a field cannot hold as they are, looked up rather than compared one by one.
constexpr std::array<bool, 256> kSpecialBytes = [] {
    std::array<bool, 256> special{};
    for (int byte = 0; byte < 256; ++byte) {
        special[byte] = isControl(static_cast<unsigned char>(byte)) || byte == kEscape || byte == kQuote ||
                        byte == kSeparator;
    }
    return special;
}();

bool isPlain(std::string_view text) {
    for (const char c : text) {
        if (kSpecialBytes[static_cast<unsigned char>(c)]) {
            return false;
        }
    }
    return !needsTextMark(text);
}

std::optional<int> hexValue(char c) {
    const std::size_t at = kHexDigits.find(c);
    return at == std::string_view::npos ? std::nullopt : std::optional<int>(static_cast<int>(at));
}

// Undoes the escapes and the text mark of an unquoted (or unquoted-again) field.
std::optional<std::string> unescape(std::string_view raw) {
    if (!raw.empty() && raw.front() == kTextMark) {
        raw.remove_prefix(1);
    }
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (isControl(static_cast<unsigned char>(raw[i]))) {
            return std::nullopt;  // written escaped, always: a raw one is no field of ours
        }
        if (raw[i] != kEscape) {
            text += raw[i];
            continue;
        }
        if (++i == raw.size()) {
            return std::nullopt;
        }
        switch (raw[i]) {
            case '\\':
                text += '\\';
                break;
            case 'r':
                text += '\r';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            case 'x': {
                const auto high = i + 2 < raw.size() ? hexValue(raw[i + 1]) : std::nullopt;
                const auto low = high ? hexValue(raw[i + 2]) : std::nullopt;
                if (!low) {
                    return std::nullopt;
                }
                text += static_cast<char>(*high * 16 + *low);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return text;
}

// A quoted field from `at` (on its opening quote); `at` ends past the closing quote.
std::optional<std::string> readQuoted(std::string_view line, std::size_t& at) {
    std::string raw;
    for (++at; at < line.size(); ++at) {
        if (line[at] != kQuote) {
            raw += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == kQuote) {
            raw += kQuote;
            ++at;
        } else {
            ++at;
            return raw;
        }
    }
    return std::nullopt;  // never closed: a cut line
}

}  // namespace

void append(std::string& line, std::string_view text) {
    if (isPlain(text)) {
        line += text;
        return;
    }
    const bool quoted = needsQuotes(text);
    if (quoted) {
        line += kQuote;
    }
    if (needsTextMark(text)) {
        line += kTextMark;
    }
    for (const char c : text) {
        appendEscaped(line, c);  // a quote only ever stands in a quoted field
    }
    if (quoted) {
        line += kQuote;
    }
}

std::optional<std::vector<std::string>> split(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        std::optional<std::string> raw;
        if (at < line.size() && line[at] == kQuote) {
            raw = readQuoted(line, at);
            if (!raw || (at < line.size() && line[at] != kSeparator)) {
                return std::nullopt;
            }
        } else {
            const std::size_t end = std::min(line.find(kSeparator, at), line.size());
            raw = std::string(line.substr(at, end - at));
            if (raw->find(kQuote) != std::string::npos) {
                return std::nullopt;
            }
            at = end;
        }
        std::optional<std::string> text = unescape(*raw);
        if (!text) {
            return std::nullopt;
        }
        fields.push_back(std::move(*text));
        if (at >= line.size()) {
            return fields;
        }
        ++at;  // the separator
    }
}

}  // namespace consulta::audit::auditfield

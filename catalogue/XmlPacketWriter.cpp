#include "XmlPacketWriter.h"

#include <array>
#include <charconv>
#include <string_view>

#include "NumberText.h"

namespace {

// The escape of each byte that needs one; empty for bytes written as they are.
constexpr std::array<std::string_view, 256> makeEscapes() {
    std::array<std::string_view, 256> escapes{};
    escapes['<'] = "&lt;";
    escapes['>'] = "&gt;";
    escapes['&'] = "&amp;";
    escapes['\''] = "&apos;";
    escapes['"'] = "&quot;";
    escapes['\r'] = "&#013;";
    escapes['\n'] = "&#010;";
    escapes['\t'] = "&#009;";
    escapes['\\'] = "&#092;";
    return escapes;
}
constexpr std::array<std::string_view, 256> kEscapes = makeEscapes();

void appendNumber(std::string& out, std::uint64_t value) {
    char digits[20];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendText(std::string& out, std::string_view text) {
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view escape = kEscapes[static_cast<unsigned char>(text[i])];
        if (!escape.empty()) {
            out.append(text, plainFrom, i - plainFrom);
            out.append(escape);
            plainFrom = i + 1;
        }
    }
    out.append(text, plainFrom);
}

void appendTextAttribute(std::string& out, std::string_view name, const std::optional<std::string>& value) {
    if (!value) {
        return;
    }
    out += ' ';
    out += name;
    out += "=\"";
    appendText(out, *value);
    out += '"';
}

void appendRow(std::string& out, const ProductVersion& version) {
    out += "<ROW";
    if (version.rowState != 0) {
        out += " RowState=\"";
        appendNumber(out, version.rowState);
        out += '"';
    }
    appendTextAttribute(out, "BarCode", version.barCode);
    appendTextAttribute(out, "Produto", version.produto);
    if (version.preco) {
        out += " Preco=\"";
        out += numbertext::fileMoney(*version.preco);
        out += '"';
    }
    out += "/>";
}

constexpr std::size_t kPieceSize = 1 << 16;

}  // namespace

std::string XmlPacketWriter::write(const ProductData& data) {
    std::string text;
    write(data, [&](std::string_view piece) { text += piece; });
    return text;
}

void XmlPacketWriter::write(const ProductData& data, const std::function<void(std::string_view)>& sink) {
    std::string out;
    out.reserve(2 * kPieceSize);
    auto flushIfFull = [&] {
        if (out.size() >= kPieceSize) {
            sink(out);
            out.clear();
        }
    };
    out += "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    out += "<FIELD attrname=\"BarCode\" fieldtype=\"string\" WIDTH=\"";
    appendNumber(out, data.barCodeWidth);
    out += "\"/><FIELD attrname=\"Produto\" fieldtype=\"string\" WIDTH=\"";
    appendNumber(out, data.produtoWidth);
    out += "\"/><FIELD attrname=\"Preco\" fieldtype=\"r8\" SUBTYPE=\"Money\"/></FIELDS><PARAMS";
    if (!data.changeLog.empty()) {
        out += " CHANGE_LOG=\"";
        bool first = true;
        for (const ChangeLogEntry& entry : data.changeLog) {
            for (std::uint32_t number : {entry.record, entry.replaced, entry.kind}) {
                if (!first) {
                    out += ' ';
                }
                first = false;
                appendNumber(out, number);
            }
            flushIfFull();
        }
        out += '"';
    }
    out += "/></METADATA><ROWDATA>";
    for (const ProductVersion& version : data.versions) {
        appendRow(out, version);
        flushIfFull();
    }
    out += "</ROWDATA></DATAPACKET>";
    sink(out);
}

#include "catalogue/XmlPacketWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "catalogue/FieldVocabulary.h"
#include "catalogue/FileMoney.h"

namespace consulta::catalogue::xmlpacket {

namespace {

// What each byte is written as: itself, or its escape. Eight bytes, so a byte is written with
// one fixed-size store and no branch; the store may run up to kStoreSpill bytes past the text.
struct Written {
    char text[7] = {};
    std::uint8_t length = 1;
};
static_assert(sizeof(Written) == 8);
constexpr std::size_t kLongestEscape = 6;
constexpr std::size_t kStoreSpill = sizeof(Written);

constexpr std::array<Written, 256> makeWritten() {
    std::array<Written, 256> written{};
    for (std::size_t c = 0; c < written.size(); ++c) {
        written[c].text[0] = static_cast<char>(c);
    }
    auto escape = [&](unsigned char c, std::string_view text) {
        written[c].length = static_cast<std::uint8_t>(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            written[c].text[i] = text[i];
        }
    };
    escape('<', "&lt;");
    escape('>', "&gt;");
    escape('&', "&amp;");
    escape('\'', "&apos;");
    escape('"', "&quot;");
    escape('\r', "&#013;");
    escape('\n', "&#010;");
    escape('\t', "&#009;");
    escape('\\', "&#092;");
    // No form of XML 1.0 holds the other C0 controls, not even a reference: the table's
    // readers and edits keep them out, and one that came in some other way (a binary file)
    // is written as the code page's default character, so the file stays well formed.
    for (unsigned char c = 0; c < 0x20; ++c) {
        if (c != '\r' && c != '\n' && c != '\t') {
            escape(c, "?");
        }
    }
    return written;
}
constexpr std::array<Written, 256> kWritten = makeWritten();

// Room for everything in a row but its texts: the tag, the attribute names, the row state and
// the price.
constexpr std::size_t kRowFrame = 64 + numbertext::kFileMoneyMaxSize;
constexpr std::size_t kPieceSize = 1 << 20;

// The text being built, in a buffer that is written at `at()` and grows on demand. With a sink,
// full pieces are handed on and the buffer reused, so memory stays bounded.
class Output {
public:
    explicit Output(std::size_t capacity, const std::function<void(std::string_view)>* sink) : sink_(sink) {
        buffer_.resize(capacity);
    }

    // A place to write at least `size` bytes; finish with done(end).
    char* room(std::size_t size) {
        if (buffer_.size() - used_ < size) {
            if (sink_ != nullptr && used_ > 0) {
                (*sink_)(std::string_view(buffer_.data(), used_));
                used_ = 0;
            }
            if (buffer_.size() - used_ < size) {
                buffer_.resize(std::max(used_ + size, buffer_.size() * 2));
            }
        }
        return buffer_.data() + used_;
    }
    void done(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    void append(std::string_view text) { done(put(room(text.size()), text)); }

    std::string take() {
        buffer_.resize(used_);
        return std::move(buffer_);
    }
    void flush() {
        if (used_ > 0) {
            (*sink_)(std::string_view(buffer_.data(), used_));
            used_ = 0;
        }
    }

    static char* put(char* out, std::string_view text) {
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }

private:
    const std::function<void(std::string_view)>* sink_;
    std::string buffer_;
    std::size_t used_ = 0;
};

template <typename Number>
char* putNumber(char* out, Number value) {
    // Twenty digits hold any 64-bit number.
    return std::to_chars(out, out + 20, value).ptr;
}

// Needs textRoom(text) bytes of room.
char* putText(char* out, std::string_view text) {
    for (char c : text) {
        const Written& written = kWritten[static_cast<unsigned char>(c)];
        std::memcpy(out, &written, sizeof written);
        out += written.length;
    }
    return out;
}

std::size_t textRoom(const std::optional<std::string_view>& text) {
    return text ? text->size() * kLongestEscape + kStoreSpill : 0;
}

void writeRow(Output& output, const VersionValues& version) {
    char* out = output.room(kRowFrame + textRoom(version.barcode) + textRoom(version.description));
    out = Output::put(out, "<ROW");
    if (version.rowState != 0) {
        out = Output::put(out, " RowState=\"");
        out = putNumber(out, version.rowState);
        *out++ = '"';
    }
    if (version.barcode) {
        out = Output::put(out, " BarCode=\"");
        out = putText(out, *version.barcode);
        *out++ = '"';
    }
    if (version.description) {
        out = Output::put(out, " Produto=\"");
        out = putText(out, *version.description);
        *out++ = '"';
    }
    if (version.price) {
        out = Output::put(out, " Preco=\"");
        out = numbertext::writeFileMoney(out, *version.price);
        *out++ = '"';
    }
    output.done(out);
}

// ` name="value"`, the value escaped; needs attributeRoom(name, value) bytes.
char* putAttribute(char* out, std::string_view name, std::string_view value) {
    *out++ = ' ';
    out = Output::put(out, name);
    *out++ = '=';
    *out++ = '"';
    out = putText(out, value);
    *out++ = '"';
    return out;
}

std::size_t attributeRoom(std::string_view name, std::string_view value) {
    return name.size() + 4 + value.size() * kLongestEscape + kStoreSpill;
}

// A row of a packet with extra fields: each field's value in the packet's field order, the
// extra ones where they stood among the table's own.
void writeRowWithExtras(Output& output, const VersionValues& version,
                        const std::vector<ExtraField>& extraFields,
                        const std::optional<std::string>* extraValues) {
    std::size_t room = kRowFrame + textRoom(version.barcode) + textRoom(version.description);
    for (std::size_t e = 0; e < extraFields.size(); ++e) {
        room += extraValues[e] ? attributeRoom(extraFields[e].name, *extraValues[e]) : 0;
    }
    char* out = Output::put(output.room(room), "<ROW");
    if (version.rowState != 0) {
        out = Output::put(out, " RowState=\"");
        out = putNumber(out, version.rowState);
        *out++ = '"';
    }
    std::size_t e = 0;
    auto putExtrasBefore = [&](std::size_t ownField) {
        for (; e < extraFields.size() && extraFields[e].ownFieldsBefore <= ownField; ++e) {
            if (extraValues[e]) {
                out = putAttribute(out, extraFields[e].name, *extraValues[e]);
            }
        }
    };
    putExtrasBefore(0);
    if (version.barcode) {
        out = putAttribute(out, "BarCode", *version.barcode);
    }
    putExtrasBefore(1);
    if (version.description) {
        out = putAttribute(out, "Produto", *version.description);
    }
    putExtrasBefore(2);
    if (version.price) {
        out = Output::put(out, " Preco=\"");
        out = numbertext::writeFileMoney(out, *version.price);
        *out++ = '"';
    }
    putExtrasBefore(kProductFieldCount);
    output.done(out);
}

// The offer fields a packet is written with: those it was read with, in their order, then the
// ones an offer sets that it lacked.
std::vector<OfferFieldDescription> writtenOfferFields(const ProductData& data) {
    std::vector<OfferFieldDescription> fields = data.offerFields;
    const std::array<bool, kOfferFieldCount> inUse = data.offers.fieldsInUse();
    for (std::size_t f = 0; f < kOfferFieldCount; ++f) {
        const auto field = static_cast<OfferField>(f);
        const bool described = std::any_of(fields.begin(), fields.end(),
                                           [&](const OfferFieldDescription& d) { return d.field == field; });
        if (inUse[f] && !described) {
            fields.push_back({field, offerfields::descriptionOf(field)});
        }
    }
    return fields;
}

// The end of a row: its offer's values, in the fields' order.
void finishRow(Output& output, const std::optional<ProductOffer>& offer,
               const std::vector<OfferFieldDescription>& fields) {
    if (!offer) {
        output.append("/>");
        return;
    }
    for (const OfferFieldDescription& description : fields) {
        if (const std::optional<std::string> text = offerfields::textOf(*offer, description.field)) {
            const std::string_view name = offerfields::nameOf(description.field);
            output.done(putAttribute(output.room(attributeRoom(name, *text)), name, *text));
        }
    }
    output.append("/>");
}

void writeChangeLog(Output& output, const std::vector<ChangeLogEntry>& changeLog) {
    if (changeLog.empty()) {
        return;
    }
    output.append(" CHANGE_LOG=\"");
    constexpr std::size_t kEntryRoom = 3 + 3 * 20;
    bool first = true;
    for (const ChangeLogEntry& entry : changeLog) {
        char* out = output.room(kEntryRoom);
        if (!first) {
            *out++ = ' ';
        }
        first = false;
        out = putNumber(out, entry.record);
        *out++ = ' ';
        out = putNumber(out, entry.replaced);
        *out++ = ' ';
        out = putNumber(out, entry.kind);
        output.done(out);
    }
    output.append("\"");
}

void writeFieldDescription(Output& output,
                           const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::size_t room = 16;
    for (const auto& [name, value] : attributes) {
        room += attributeRoom(name, value);
    }
    char* out = Output::put(output.room(room), "<FIELD");
    for (const auto& [name, value] : attributes) {
        out = putAttribute(out, name, value);
    }
    output.done(Output::put(out, "/>"));
}

// A text field's width as written: the packet's own, or the longest value any version holds
// when that is longer, so that a program that cuts values to the width reads them whole.
struct TextWidths {
    std::size_t barcode = 0;
    std::size_t description = 0;
};

TextWidths writtenWidths(const ProductData& data) {
    TextWidths widths{data.barcodeWidth, data.descriptionWidth};
    for (const ProductVersion& version : data.versions) {
        if (const std::optional<std::string_view> barcode = version.barcode(data.texts)) {
            widths.barcode = std::max(widths.barcode, barcode->size());
        }
        if (const std::optional<std::string_view> description = version.description(data.texts)) {
            widths.description = std::max(widths.description, description->size());
        }
    }
    return widths;
}

// One of the table's own field descriptions: its name, its type and its one property.
void writeOwnField(Output& output, std::string_view name, std::string_view fieldType,
                   std::string_view property, std::string_view value) {
    constexpr std::size_t kTagRoom = 16;
    char* out =
        Output::put(output.room(kTagRoom + attributeRoom("attrname", name) +
                                attributeRoom("fieldtype", fieldType) + attributeRoom(property, value)),
                    "<FIELD");
    out = putAttribute(out, "attrname", name);
    out = putAttribute(out, "fieldtype", fieldType);
    out = putAttribute(out, property, value);
    output.done(Output::put(out, "/>"));
}

// The table's three fields, with the extra ones where they stood among them.
void writeFields(Output& output, const ProductData& data,
                 const std::vector<OfferFieldDescription>& offerFields) {
    using namespace fieldvocabulary;
    std::size_t e = 0;
    auto writeExtrasBefore = [&](std::size_t ownField) {
        for (; e < data.extraFields.size() && data.extraFields[e].ownFieldsBefore <= ownField; ++e) {
            writeFieldDescription(output, data.extraFields[e].attributes);
        }
    };
    const TextWidths widths = writtenWidths(data);
    writeExtrasBefore(0);
    writeOwnField(output, "BarCode", kXmlText, kWidth, std::to_string(widths.barcode));
    writeExtrasBefore(1);
    writeOwnField(output, "Produto", kXmlText, kWidth, std::to_string(widths.description));
    writeExtrasBefore(2);
    writeOwnField(output, "Preco", kXmlFloat, kSubtype, kMoneySubtype);
    writeExtrasBefore(kProductFieldCount);
    for (const OfferFieldDescription& description : offerFields) {
        writeFieldDescription(output, description.attributes);
    }
}

void writePacket(Output& output, const ProductData& data) {
    output.append(
        "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>");
    const std::vector<OfferFieldDescription> offerFields = writtenOfferFields(data);
    writeFields(output, data, offerFields);
    output.append("</FIELDS><PARAMS");
    writeChangeLog(output, data.changeLog);
    output.append("/></METADATA><ROWDATA>");
    const std::size_t extraCount = data.extraFields.size();
    // The offers are few or follow the versions in order: one step through them.
    std::size_t nextOffer = 0;
    for (std::size_t v = 0; v < data.versions.size(); ++v) {
        if (extraCount == 0) {
            writeRow(output, data.version(v));
        } else {
            writeRowWithExtras(output, data.version(v), data.extraFields, &data.extraValues[v * extraCount]);
        }
        std::optional<ProductOffer> offer;
        if (nextOffer < data.offers.size() && data.offers.versionAt(nextOffer) == v) {
            offer = data.offers.offerAt(nextOffer++);
        }
        finishRow(output, offer, offerFields);
    }
    output.append("</ROWDATA></DATAPACKET>");
}

// Close to the written size for ordinary rows, so the whole text is usually built without
// growing its buffer.
std::size_t estimatedSize(const ProductData& data) {
    constexpr std::size_t kPerRow = 80;
    constexpr std::size_t kPerEntry = 20;
    // A row's allowance covers its short texts; the long ones are in the arena.
    return 512 + data.changeLog.size() * kPerEntry + data.versions.size() * kPerRow + data.texts.size();
}

}  // namespace

std::string write(const ProductData& data) {
    Output output(estimatedSize(data), nullptr);
    writePacket(output, data);
    return output.take();
}

void write(const ProductData& data, const std::function<void(std::string_view)>& sink) {
    Output output(kPieceSize, &sink);
    writePacket(output, data);
    output.flush();
}

}  // namespace consulta::catalogue::xmlpacket

#include "catalogue/BinaryPacketReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/Errors.h"
#include "catalogue/FieldVocabulary.h"
#include "catalogue/FileMoney.h"
#include "catalogue/LittleEndian.h"
#include "catalogue/PacketFieldBinding.h"
#include "catalogue/XmlNames.h"

namespace consulta::catalogue::binarypacket {

namespace {

constexpr std::uint32_t kMagic = 0xBDE01996;
constexpr std::size_t kHeaderSize = 24;
constexpr std::uint16_t kMaxVersion = 3;
constexpr std::uint32_t kFlagHasFields = 1;
constexpr std::uint32_t kFlagRowOffsetValid = 2;

// Where the header's numbers stand, for errors that name one of them.
constexpr std::size_t kMajorVersionAt = 4;
constexpr std::size_t kMinorVersionAt = 6;
constexpr std::size_t kHeaderLengthAt = 8;
constexpr std::size_t kFlagsAt = 18;
constexpr std::size_t kRowOffsetAt = 22;

// Type codes: the upper 16 bits give the kind, the lower 16 bits a size.
constexpr std::uint16_t kKindSigned = 0x0001;
constexpr std::uint16_t kKindUnsigned = 0x0002;
constexpr std::uint16_t kKindFloat = 0x0004;
constexpr std::uint16_t kKindText = 0x0049;
constexpr std::uint16_t kArrayBit = 0x0080;
constexpr std::uint32_t kChangeLogType = 0x00820004;

std::uint16_t kindOf(std::uint32_t type) {
    return static_cast<std::uint16_t>(type >> 16);
}
std::uint16_t sizeOf(std::uint32_t type) {
    return static_cast<std::uint16_t>(type & 0xFFFF);
}

[[noreturn]] void mismatchAt(std::size_t offset) {
    throw DatabaseError("Mismatch in datapacket.", offset);
}

// Reads the packet front to back; a piece that does not fit in what remains is refused at the
// offset where it starts.
class Cursor {
public:
    explicit Cursor(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t size() const { return bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    void seek(std::size_t pos) {
        if (pos > bytes_.size()) {
            mismatchAt(pos_);
        }
        pos_ = pos;
    }

    std::span<const unsigned char> take(std::uint64_t count) {
        return {advance(count), static_cast<std::size_t>(count)};
    }
    std::uint64_t unsignedValue(std::size_t size) { return littleendian::decode(advance(size), size); }
    template <std::size_t Size>
    std::uint64_t fixedSize() {
        return littleendian::decodeFixed<Size>(advance(Size));
    }
    // For numbers whose room was taken beforehand.
    std::uint32_t u32Unchecked() {
        const std::uint32_t value = littleendian::decode32(bytes_.data() + pos_);
        pos_ += 4;
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(fixedSize<1>()); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(fixedSize<2>()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(fixedSize<4>()); }
    std::string_view shortName() {
        auto part = take(u8());
        return {reinterpret_cast<const char*>(part.data()), part.size()};
    }
    double float64() {
        std::uint64_t bits = fixedSize<8>();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double float32() {
        auto bits = static_cast<std::uint32_t>(fixedSize<4>());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    // Where the next `count` bytes start; the cursor moves past them.
    const unsigned char* advance(std::uint64_t count) {
        if (count > remaining()) {
            mismatchAt(pos_);
        }
        const unsigned char* at = bytes_.data() + pos_;
        pos_ += static_cast<std::size_t>(count);
        return at;
    }

    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
};

struct Header {
    std::uint16_t fieldCount = 0;
    std::uint32_t versionCount = 0;
    std::uint32_t flags = 0;
    std::uint16_t rowOffset = 0;
};

// Leaves the cursor where the field descriptions start.
Header readHeader(Cursor& in) {
    if (in.u32() != kMagic) {
        mismatchAt(0);
    }
    if (in.u16() > kMaxVersion) {
        mismatchAt(kMajorVersionAt);
    }
    if (in.u16() > kMaxVersion) {
        mismatchAt(kMinorVersionAt);
    }
    const std::uint32_t headerLength = in.u32();
    Header header;
    header.fieldCount = in.u16();
    header.versionCount = in.u32();
    header.flags = in.u32();
    header.rowOffset = in.u16();
    if (headerLength < kHeaderSize || headerLength > in.size()) {
        mismatchAt(kHeaderLengthAt);
    }
    if (!(header.flags & kFlagHasFields)) {
        mismatchAt(kFlagsAt);
    }
    in.seek(headerLength);
    return header;
}

// A text value: its length prefix has the type's size; a 2- or 4-byte length counts a
// terminating zero byte, which is not part of the text.
std::string_view readText(Cursor& in, std::uint16_t prefixSize) {
    if (prefixSize != 1 && prefixSize != 2 && prefixSize != 4) {
        mismatchAt(in.position());
    }
    auto part = in.take(in.unsignedValue(prefixSize));
    std::string_view text(reinterpret_cast<const char*>(part.data()), part.size());
    if (prefixSize > 1 && !text.empty() && text.back() == '\0') {
        text.remove_suffix(1);
    }
    return text;
}

// Steps over a value of a type this table does not use: arrays carry a 32-bit element count,
// texts a length, everything else has the size its type code gives.
void skipValue(Cursor& in, std::uint32_t type) {
    if (kindOf(type) == kKindText) {
        readText(in, sizeOf(type));
    } else if (kindOf(type) & kArrayBit) {
        std::uint64_t count = in.u32();
        in.take(count * sizeOf(type));
    } else {
        in.take(sizeOf(type));
    }
}

struct FieldLayout {
    std::uint32_t type = 0;
    std::optional<ProductField> target;
    std::optional<std::size_t> extra;  // else its index in ProductData::extraFields
};

bool isWholeNumber(std::uint32_t type) {
    const std::uint16_t size = sizeOf(type);
    return (kindOf(type) == kKindSigned || kindOf(type) == kKindUnsigned) &&
           (size == 1 || size == 2 || size == 4 || size == 8);
}

// A whole number of `type`, `value` holding its little-endian bytes, in decimal.
std::string wholeNumberText(std::uint64_t value, std::uint32_t type) {
    if (kindOf(type) == kKindUnsigned) {
        return std::to_string(value);
    }
    const unsigned unused = 64 - 8 * sizeOf(type);
    return std::to_string(static_cast<std::int64_t>(value << unused) >> unused);
}

// The XML form's name of an extra field's type, for the types written here.
std::optional<std::string> xmlFieldType(std::uint32_t type) {
    if (isWholeNumber(type)) {
        return (kindOf(type) == kKindSigned ? "i" : "ui") + std::to_string(sizeOf(type));
    }
    if (kindOf(type) == kKindFloat && sizeOf(type) == 8) {
        return std::string(fieldvocabulary::kXmlFloat);
    }
    if (kindOf(type) == kKindText && (sizeOf(type) == 1 || sizeOf(type) == 2 || sizeOf(type) == 4)) {
        return std::string(fieldvocabulary::kXmlText);
    }
    return std::nullopt;
}

// A property of a field description: its value as a number and as the XML form's text, when
// it is a number or a text.
struct Property {
    std::string_view name;
    std::uint32_t type = 0;
    std::optional<std::uint64_t> number;
    std::optional<std::string> text;
};

Property readProperty(Cursor& in) {
    Property property;
    property.name = in.shortName();
    property.type = in.u32();
    if (isWholeNumber(property.type)) {
        property.number = in.unsignedValue(sizeOf(property.type));
        property.text = wholeNumberText(*property.number, property.type);
    } else if (kindOf(property.type) == kKindText) {
        property.text = std::string(readText(in, sizeOf(property.type)));
    } else {
        skipValue(in, property.type);
    }
    return property;
}

// A field the table does not take, described as the XML form writes it: its name and type,
// its attribute flags, then its properties. Refused when that form cannot carry it back.
ExtraField extraFieldOf(std::string_view name, std::uint32_t type, std::uint16_t flags,
                        const std::vector<Property>& properties, std::size_t ownFieldsBefore) {
    const std::optional<std::string> fieldType = xmlFieldType(type);
    if (!fieldType || !xmlnames::isAttributeName(name)) {
        PacketFieldBinding::refuseToKeep(name);
    }
    ExtraField field{
        std::string(name), {{"attrname", std::string(name)}, {"fieldtype", *fieldType}}, ownFieldsBefore};
    static constexpr std::pair<std::uint16_t, const char*> kFlags[] = {
        {1, "hidden"}, {2, "readonly"}, {4, "required"}, {8, "linkfield"}};
    for (const auto& [bit, attribute] : kFlags) {
        if (flags & bit) {
            field.attributes.emplace_back(attribute, "true");
        }
    }
    for (const Property& property : properties) {
        if (!property.text) {
            PacketFieldBinding::refuseToKeep(name);
        }
        field.attributes.emplace_back(property.name, *property.text);
    }
    return field;
}

std::string typeName(std::uint32_t type, bool money) {
    using namespace fieldvocabulary;
    switch (kindOf(type)) {
        case kKindText:
            return std::string(kTextTypeName);
        case kKindFloat:
            return std::string(money ? kMoneyTypeName : kFloatTypeName);
        case kKindUnsigned:
            return std::string(kIntegerTypeName);
        default: {
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string name = "0x00000000";
            for (int i = 0; i < 8; ++i) {
                name[9 - i] = kHex[(type >> (4 * i)) & 0xF];
            }
            return name;
        }
    }
}

PacketValueKind valueKind(std::uint32_t type) {
    if (kindOf(type) == kKindText) {
        return PacketValueKind::Text;
    }
    if (kindOf(type) == kKindFloat && (sizeOf(type) == 8 || sizeOf(type) == 4)) {
        return PacketValueKind::Float;
    }
    return PacketValueKind::Other;
}

// The names of the packet's fields so far, and how many of the table's own were among them.
struct FieldsSeen {
    std::vector<std::string> names;
    std::size_t own = 0;
};

FieldLayout readFieldDescription(Cursor& in, PacketFieldBinding& binding, ProductData& data,
                                 FieldsSeen& seen) {
    std::string_view name = in.shortName();
    FieldLayout field;
    field.type = in.u32();
    const std::uint16_t flags = in.u16();
    const std::uint16_t propertyCount = in.u16();
    std::vector<Property> properties;
    properties.reserve(std::min<std::size_t>(propertyCount, in.remaining()));
    bool money = false;
    std::optional<std::uint64_t> width;
    for (std::uint16_t i = 0; i < propertyCount; ++i) {
        properties.push_back(readProperty(in));
        const Property& property = properties.back();
        if (fieldvocabulary::isWidth(property.name) && kindOf(property.type) == kKindUnsigned &&
            sizeOf(property.type) <= 4) {
            width = property.number;
        } else if (fieldvocabulary::isSubtype(property.name) && property.text) {
            money = *property.text == fieldvocabulary::kMoneySubtype;
        }
    }
    field.target = binding.add(name, valueKind(field.type), typeName(field.type, money));
    const bool repeated = std::find(seen.names.begin(), seen.names.end(), name) != seen.names.end();
    seen.names.emplace_back(name);
    if (!field.target) {
        if (binding.mismatched(name)) {
            return field;  // the binding's error is the one to give
        }
        // A second field of a name would give a row two values of one name in the XML form.
        if (repeated) {
            PacketFieldBinding::refuseToKeep(name);
        }
        field.extra = data.extraFields.size();
        data.extraFields.push_back(extraFieldOf(name, field.type, flags, properties, seen.own));
        return field;
    }
    ++seen.own;
    if (width && field.target == ProductField::Barcode) {
        data.barcodeWidth = static_cast<std::uint32_t>(*width);
    } else if (width && field.target == ProductField::Description) {
        data.descriptionWidth = static_cast<std::uint32_t>(*width);
    }
    return field;
}

std::vector<FieldLayout> readFieldDescriptions(Cursor& in, std::uint16_t count, PacketFieldBinding& binding,
                                               ProductData& data) {
    std::vector<FieldLayout> fields;
    fields.reserve(std::min<std::size_t>(count, in.remaining()));
    FieldsSeen seen;
    for (std::uint16_t i = 0; i < count; ++i) {
        fields.push_back(readFieldDescription(in, binding, data, seen));
    }
    return fields;
}

// The value of the CHANGE_LOG property, its type already read at `typeAt`.
void readChangeLog(Cursor& in, std::uint32_t type, std::size_t typeAt, ProductData& data) {
    if (type != kChangeLogType) {
        mismatchAt(typeAt);
    }
    const std::size_t countAt = in.position();
    std::uint32_t count = in.u32();
    if (count % 3 != 0 || std::uint64_t{count} * 4 > in.remaining()) {
        mismatchAt(countAt);
    }
    // The whole log is known to fit: taken at once, its numbers read without a check each.
    Cursor entries(in.take(std::uint64_t{count} * 4));
    data.changeLog.resize(count / 3);
    for (ChangeLogEntry& entry : data.changeLog) {
        entry.record = entries.u32Unchecked();
        entry.replaced = entries.u32Unchecked();
        entry.kind = entries.u32Unchecked();
    }
}

void readPacketProperties(Cursor& in, ProductData& data) {
    std::uint16_t count = in.u16();
    for (std::uint16_t i = 0; i < count; ++i) {
        std::string_view name = in.shortName();
        const std::size_t typeAt = in.position();
        std::uint32_t type = in.u32();
        if (name == "CHANGE_LOG") {
            readChangeLog(in, type, typeAt, data);
        } else {
            skipValue(in, type);
        }
    }
}

// The record versions start where the properties end, or further on where the header says so.
void seekToVersions(Cursor& in, const Header& header) {
    if (!(header.flags & kFlagRowOffsetValid)) {
        return;
    }
    if (header.rowOffset < in.position() || header.rowOffset > in.size()) {
        mismatchAt(kRowOffsetAt);
    }
    in.seek(header.rowOffset);
}

// An extra field's value as the XML form's text.
std::string extraValueText(Cursor& in, std::uint32_t type) {
    if (isWholeNumber(type)) {
        return wholeNumberText(in.unsignedValue(sizeOf(type)), type);
    }
    if (kindOf(type) == kKindFloat) {
        const std::size_t at = in.position();
        const double value = in.float64();
        if (!std::isfinite(value)) {
            mismatchAt(at);
        }
        return numbertext::fileMoney(value);
    }
    return std::string(readText(in, sizeOf(type)));
}

// How a version's value of a field is read, decided once per field rather than per value.
enum class ValueRoute : std::uint8_t { Barcode, Description, Price8, Price4, Extra, Skip };

struct FieldReader {
    ValueRoute route = ValueRoute::Skip;
    std::uint16_t size = 0;  // the type's size: a text's length prefix, a price's bytes
    std::uint32_t type = 0;
    std::size_t extra = 0;
};

FieldReader readerOf(const FieldLayout& field) {
    FieldReader reader;
    reader.size = sizeOf(field.type);
    reader.type = field.type;
    if (field.extra) {
        reader.route = ValueRoute::Extra;
        reader.extra = *field.extra;
    } else if (!field.target) {
        reader.route = ValueRoute::Skip;
    } else if (*field.target == ProductField::Barcode) {
        reader.route = ValueRoute::Barcode;
    } else if (*field.target == ProductField::Description) {
        reader.route = ValueRoute::Description;
    } else {
        reader.route = reader.size == 8 ? ValueRoute::Price8 : ValueRoute::Price4;
    }
    return reader;
}

void readPrice(Cursor& in, bool wide, ProductVersion& version) {
    const std::size_t priceAt = in.position();
    const double price = wide ? in.float64() : in.float32();
    // The XML form has no text for these, so the file written at shut-down could not be read
    // again; refused here as the XML reader refuses them.
    if (!std::isfinite(price)) {
        mismatchAt(priceAt);
    }
    version.setPrice(price);
}

void readValue(Cursor& in, const FieldReader& field, ProductVersion& version, TextArena& texts,
               std::optional<std::string>* extras) {
    // Tests in the order of the usual fields rather than a switch: its indirect jump, taken
    // three times a version, was mispredicted often enough to cost a fifth of the read.
    if (field.route == ValueRoute::Barcode) {
        version.setBarcode(texts, readText(in, field.size));
    } else if (field.route == ValueRoute::Description) {
        version.setDescription(texts, readText(in, field.size));
    } else if (field.route == ValueRoute::Price8) {
        readPrice(in, true, version);
    } else if (field.route == ValueRoute::Price4) {
        readPrice(in, false, version);
    } else if (field.route == ValueRoute::Extra) {
        extras[field.extra] = extraValueText(in, field.type);
    } else {
        skipValue(in, field.type);
    }
}

void readVersions(Cursor& in, std::uint32_t count, const std::vector<FieldLayout>& layouts,
                  ProductData& data) {
    std::vector<FieldReader> fields;
    fields.reserve(layouts.size());
    for (const FieldLayout& layout : layouts) {
        fields.push_back(readerOf(layout));
    }
    // Two bits of status per field; each version takes at least its state and status bytes,
    // which bounds what the untrusted count may reserve.
    const std::size_t statusBytes = (fields.size() + 3) / 4;
    data.versions.reserve(std::min<std::size_t>(count, in.remaining() / (1 + statusBytes)));
    const std::size_t extraCount = data.extraFields.size();
    data.extraValues.reserve(data.versions.capacity() * extraCount);
    // Room the texts cannot outgrow; what stays unused is never touched.
    data.texts.reserve(in.remaining());
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint8_t rowState = in.u8();
        const unsigned char* status = in.take(statusBytes).data();
        std::optional<std::string>* extras = nullptr;
        if (extraCount != 0) {
            const std::size_t extraAt = data.extraValues.size();
            data.extraValues.resize(extraAt + extraCount);
            extras = data.extraValues.data() + extraAt;
        }
        // Built where it stays; a version left half read goes with the whole table.
        ProductVersion& version = data.versions.emplace_back();
        version.setRowState(rowState);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // 0 is a present value; anything else stores no bytes.
            if (((status[f / 4] >> (2 * (f % 4))) & 3) == 0) {
                readValue(in, fields[f], version, data.texts, extras);
            }
        }
    }
}

}  // namespace

bool hasMagic(std::span<const unsigned char> bytes) {
    return bytes.size() >= 4 && littleendian::decode32(bytes.data()) == kMagic;
}

ProductData read(std::span<const unsigned char> bytes) {
    Cursor in(bytes);
    const Header header = readHeader(in);
    ProductData data;
    PacketFieldBinding binding;
    const std::vector<FieldLayout> fields = readFieldDescriptions(in, header.fieldCount, binding, data);
    readPacketProperties(in, data);
    seekToVersions(in, header);
    readVersions(in, header.versionCount, fields, data);
    binding.check();
    return data;
}

}  // namespace consulta::catalogue::binarypacket

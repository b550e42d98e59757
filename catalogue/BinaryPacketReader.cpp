#include "BinaryPacketReader.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Errors.h"
#include "PacketFieldBinding.h"

namespace consulta::catalogue {

namespace {

constexpr std::uint32_t kMagic = 0xBDE01996;
constexpr std::size_t kHeaderSize = 24;
constexpr std::uint16_t kMaxVersion = 3;
constexpr std::uint32_t kFlagHasFields = 1;
constexpr std::uint32_t kFlagRowOffsetValid = 2;

// Type codes: the upper 16 bits give the kind, the lower 16 bits a size.
constexpr std::uint16_t kKindUnsigned = 0x0002;
constexpr std::uint16_t kKindFloat = 0x0004;
constexpr std::uint16_t kKindText = 0x0049;
constexpr std::uint16_t kArrayBit = 0x0080;

std::uint16_t kindOf(std::uint32_t type) {
    return static_cast<std::uint16_t>(type >> 16);
}
std::uint16_t sizeOf(std::uint32_t type) {
    return static_cast<std::uint16_t>(type & 0xFFFF);
}

[[noreturn]] void mismatch() {
    throw DatabaseError("Mismatch in datapacket.");
}

class Cursor {
public:
    explicit Cursor(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    void seek(std::size_t pos) {
        if (pos > bytes_.size()) {
            mismatch();
        }
        pos_ = pos;
    }

    std::span<const unsigned char> take(std::uint64_t count) {
        if (count > remaining()) {
            mismatch();
        }
        auto part = bytes_.subspan(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return part;
    }
    std::uint64_t unsignedValue(std::size_t size) {
        auto part = take(size);
        std::uint64_t value = 0;
        for (std::size_t i = size; i-- > 0;) {
            value = (value << 8) | part[i];
        }
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(unsignedValue(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(unsignedValue(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(unsignedValue(4)); }
    std::string_view shortName() {
        auto part = take(u8());
        return {reinterpret_cast<const char*>(part.data()), part.size()};
    }
    double float64() {
        std::uint64_t bits = unsignedValue(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double float32() {
        auto bits = static_cast<std::uint32_t>(unsignedValue(4));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    std::span<const unsigned char> bytes_;
    std::size_t pos_ = 0;
};

// A text value: its length prefix has the type's size; a 2- or 4-byte length counts a
// terminating zero byte, which is not part of the text.
std::string_view readText(Cursor& in, std::uint16_t prefixSize) {
    if (prefixSize != 1 && prefixSize != 2 && prefixSize != 4) {
        mismatch();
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
    int target = PacketFieldBinding::kUnbound;
};

std::string typeName(std::uint32_t type, bool money) {
    switch (kindOf(type)) {
        case kKindText:
            return "String";
        case kKindFloat:
            return money ? "Currency" : "Float";
        case kKindUnsigned:
            return "Integer";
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

FieldLayout readFieldDescription(Cursor& in, PacketFieldBinding& binding, ProductData& data) {
    std::string_view name = in.shortName();
    FieldLayout field;
    field.type = in.u32();
    in.u16();  // attributes: nothing here depends on them
    std::uint16_t propertyCount = in.u16();
    bool money = false;
    std::optional<std::uint64_t> width;
    for (std::uint16_t i = 0; i < propertyCount; ++i) {
        std::string_view property = in.shortName();
        std::uint32_t type = in.u32();
        if (property == "WIDTH" && kindOf(type) == kKindUnsigned && sizeOf(type) >= 1 && sizeOf(type) <= 4) {
            width = in.unsignedValue(sizeOf(type));
        } else if (property == "SUBTYPE" && kindOf(type) == kKindText) {
            money = readText(in, sizeOf(type)) == "Money";
        } else {
            skipValue(in, type);
        }
    }
    field.target = binding.add(name, valueKind(field.type), typeName(field.type, money));
    if (width && field.target == PacketFieldBinding::kBarcode) {
        data.barcodeWidth = static_cast<std::uint32_t>(*width);
    } else if (width && field.target == PacketFieldBinding::kDescription) {
        data.descriptionWidth = static_cast<std::uint32_t>(*width);
    }
    return field;
}

void readChangeLog(Cursor& in, std::uint32_t type, ProductData& data) {
    if (type != 0x00820004) {
        mismatch();
    }
    std::uint32_t count = in.u32();
    if (count % 3 != 0 || std::uint64_t{count} * 4 > in.remaining()) {
        mismatch();
    }
    data.changeLog.reserve(count / 3);
    for (std::uint32_t i = 0; i < count; i += 3) {
        ChangeLogEntry entry;
        entry.record = in.u32();
        entry.replaced = in.u32();
        entry.kind = in.u32();
        data.changeLog.push_back(entry);
    }
}

void readValue(Cursor& in, const FieldLayout& field, ProductVersion& version) {
    switch (field.target) {
        case PacketFieldBinding::kBarcode:
            version.barcode.emplace(readText(in, sizeOf(field.type)));
            break;
        case PacketFieldBinding::kDescription:
            version.description.emplace(readText(in, sizeOf(field.type)));
            break;
        case PacketFieldBinding::kPrice:
            version.price = sizeOf(field.type) == 8 ? in.float64() : in.float32();
            // The XML form has no text for these, so the file written at shut-down could not
            // be read again; refused here as the XML reader refuses them.
            if (!std::isfinite(*version.price)) {
                mismatch();
            }
            break;
        default:
            skipValue(in, field.type);
    }
}

}  // namespace

bool BinaryPacketReader::hasMagic(std::span<const unsigned char> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0x96 && bytes[1] == 0x19 && bytes[2] == 0xE0 && bytes[3] == 0xBD;
}

ProductData BinaryPacketReader::read(std::span<const unsigned char> bytes) {
    Cursor in(bytes);
    if (in.remaining() < kHeaderSize || in.u32() != kMagic) {
        mismatch();
    }
    std::uint16_t major = in.u16();
    std::uint16_t minor = in.u16();
    std::uint32_t headerLength = in.u32();
    std::uint16_t fieldCount = in.u16();
    std::uint32_t versionCount = in.u32();
    std::uint32_t flags = in.u32();
    std::uint16_t rowOffset = in.u16();
    if (major > kMaxVersion || minor > kMaxVersion || headerLength < kHeaderSize ||
        !(flags & kFlagHasFields)) {
        mismatch();
    }
    in.seek(headerLength);

    ProductData data;
    PacketFieldBinding binding;
    std::vector<FieldLayout> fields;
    fields.reserve(std::min<std::size_t>(fieldCount, in.remaining()));
    for (std::uint16_t i = 0; i < fieldCount; ++i) {
        fields.push_back(readFieldDescription(in, binding, data));
    }
    std::uint16_t propertyCount = in.u16();
    for (std::uint16_t i = 0; i < propertyCount; ++i) {
        std::string_view name = in.shortName();
        std::uint32_t type = in.u32();
        if (name == "CHANGE_LOG") {
            readChangeLog(in, type, data);
        } else {
            skipValue(in, type);
        }
    }
    if (flags & kFlagRowOffsetValid) {
        if (rowOffset < in.position()) {
            mismatch();
        }
        in.seek(rowOffset);
    }

    // Two bits of status per field; each version takes at least its state and status bytes,
    // which bounds what the untrusted count may reserve.
    const std::size_t statusBytes = (fields.size() + 3) / 4;
    data.versions.reserve(std::min<std::size_t>(versionCount, in.remaining() / (1 + statusBytes)));
    for (std::uint32_t n = 0; n < versionCount; ++n) {
        ProductVersion version;
        version.rowState = in.u8();
        auto status = in.take(statusBytes);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // 0 is a present value; anything else stores no bytes.
            if (((status[f / 4] >> (2 * (f % 4))) & 3) == 0) {
                readValue(in, fields[f], version);
            }
        }
        data.versions.push_back(std::move(version));
    }
    binding.check();
    return data;
}

}  // namespace consulta::catalogue

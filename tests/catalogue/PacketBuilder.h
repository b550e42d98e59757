// Builds binary data packets byte by byte for tests and benchmarks, from the layout of the
// format: header, field descriptions, packet properties, record versions.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ProductData.h"

namespace consulta::testing::packetbuilder {

using Bytes = std::vector<unsigned char>;

// Appends the low `size` bytes of value, least significant first, so put(out, 0x00490001, 4) gives
// 01 00 49 00. Higher bytes are dropped silently, and size must stay at 8 or below because
// shifting a 64-bit value by 64 is undefined.
inline void put(Bytes& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}
// The length goes in front and no terminator follows. The text must fit its prefix: with one byte,
// 256 characters would be announced as 0.
inline void putText(Bytes& out, std::string_view text, std::size_t lengthSize = 1) {
    put(out, text.size(), lengthSize);
    for (char c : text) {
        out.push_back(static_cast<unsigned char>(c));
    }
}
// memcpy takes the bit pattern without breaking aliasing rules; 1.0 ends in F0 3F.
inline void putDouble(Bytes& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put(out, bits, 8);
}

struct Field {
    std::string name;
    // build() splits this: the high half selects the kind of value, the low half is the size of
    // the value or, for a text, of its length prefix.
    std::uint32_t type;
    Bytes properties;  // already encoded
    // Must match what `properties` encodes; build() writes both unchecked.
    std::uint16_t propertyCount = 0;
    std::uint16_t attributes = 0x0010;
    // Each version's value, encoded (nullopt: blank); when empty, the values follow the rule
    // of build() below.
    std::vector<std::optional<Bytes>> values = {};
};

inline Bytes widthProperty(std::uint16_t width) {
    Bytes out;
    putText(out, "WIDTH");
    put(out, 0x00020002, 4);
    put(out, width, 2);
    return out;
}
// The explicit length 6 keeps the trailing NUL in the value; the literal alone would stop at 5.
inline Bytes moneyProperty() {
    Bytes out;
    putText(out, "SUBTYPE");
    put(out, 0x00490002, 4);
    putText(out, std::string_view("Money\0", 6), 2);
    return out;
}

inline std::vector<Field> standardFields(const catalogue::ProductData& data) {
    return {{"BarCode", 0x00490001, widthProperty(static_cast<std::uint16_t>(data.barcodeWidth)), 1},
            {"Produto", 0x00490001, widthProperty(static_cast<std::uint16_t>(data.descriptionWidth)), 1},
            {"Preco", 0x00040008, moneyProperty(), 1}};
}

// Row values follow each field's type: texts take BarCode/Produto by name ("extra" for any
// other text field), floats take Preco, anything else gets `size` zero bytes.
inline Bytes build(const catalogue::ProductData& data, const std::vector<Field>& fields) {
    Bytes out;
    // The header's eight values take 4+2+2+4+2+4+4+2 = 24 bytes.
    put(out, 0xBDE01996, 4);
    put(out, 1, 2);
    put(out, 0, 2);
    put(out, 24, 4);
    put(out, fields.size(), 2);
    put(out, data.versions.size(), 4);
    put(out, 1, 4);
    put(out, 0, 2);
    for (const Field& f : fields) {
        putText(out, f.name);
        put(out, f.type, 4);
        put(out, f.attributes, 2);
        put(out, f.propertyCount, 2);
        out.insert(out.end(), f.properties.begin(), f.properties.end());
    }
    put(out, data.changeLog.empty() ? 0 : 1, 2);
    if (!data.changeLog.empty()) {
        putText(out, "CHANGE_LOG");
        put(out, 0x00820004, 4);
        // Counts numbers, not entries: two entries give 6, followed by 24 bytes.
        put(out, data.changeLog.size() * 3, 4);
        for (const catalogue::ChangeLogEntry& e : data.changeLog) {
            put(out, e.record, 4);
            put(out, e.replaced, 4);
            put(out, e.kind, 4);
        }
    }
    for (std::size_t n = 0; n < data.versions.size(); ++n) {
        const catalogue::VersionValues v = data.version(n);
        out.push_back(v.rowState);
        std::size_t statusAt = out.size();
        // Two status bits per field, rounded up to bytes: 3 fields take 1, 5 take 2. The new bytes
        // are zero, which stands for "has a value", and are reached by index because later appends
        // may reallocate.
        out.resize(out.size() + (fields.size() + 3) / 4);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            // A non-empty list needs an entry for every version, since it is indexed by n.
            if (!f.values.empty()) {
                if (f.values[n]) {
                    out.insert(out.end(), f.values[n]->begin(), f.values[n]->end());
                } else {
                    // Field 5 sets bit 2 of the second status byte. A blank adds no value bytes.
                    out[statusAt + i / 4] |= static_cast<unsigned char>(1 << (2 * (i % 4)));
                }
                continue;
            }
            std::uint16_t kind = static_cast<std::uint16_t>(f.type >> 16);
            // A null pointer means another field name; a pointer to an empty optional means a
            // blank.
            const std::optional<std::string_view>* text = f.name == "BarCode"   ? &v.barcode
                                                          : f.name == "Produto" ? &v.description
                                                                                : nullptr;
            bool blank = kind == 0x0049 ? (text && !*text) : kind == 0x0004 ? !v.price : false;
            if (blank) {
                out[statusAt + i / 4] |= static_cast<unsigned char>(1 << (2 * (i % 4)));
            } else if (kind == 0x0049) {
                putText(out, text ? **text : "extra", f.type & 0xFFFF);
            } else if (kind == 0x0004) {
                putDouble(out, *v.price);
            } else {
                put(out, 0, f.type & 0xFFFF);
            }
        }
    }
    return out;
}

// data.extraFields is not consulted: just the three standard fields are written.
inline Bytes build(const catalogue::ProductData& data) {
    return build(data, standardFields(data));
}

}  // namespace consulta::testing::packetbuilder

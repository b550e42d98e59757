// The product table as stored: every record version in record-number order and the change
// log. The product file's readers produce it and its writer consumes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace consulta::catalogue {

// Row-state bits of a record version.
namespace rowstate {
inline constexpr std::uint8_t kSuperseded = 1;
inline constexpr std::uint8_t kDeleted = 2;
inline constexpr std::uint8_t kInserted = 4;
inline constexpr std::uint8_t kModified = 8;
}  // namespace rowstate

// Change-log entry kinds.
namespace changekind {
inline constexpr std::uint32_t kDeletion = 2;
inline constexpr std::uint32_t kInsert = 4;
inline constexpr std::uint32_t kModification = 8;
}  // namespace changekind

// The table's three fields in field order: BarCode, Produto, Preco. The order is the one the
// packets list them in and the grid shows them in.
enum class ProductField { Barcode = 0, Description = 1, Price = 2 };
inline constexpr std::size_t kProductFieldCount = 3;

constexpr std::size_t fieldIndex(ProductField field) {
    return static_cast<std::size_t>(field);
}

struct ProductVersion {
    std::uint8_t rowState = 0;
    std::optional<std::string> barcode;  // code-page bytes; nullopt = blank
    std::optional<std::string> description;
    std::optional<double> price;

    bool operator==(const ProductVersion&) const = default;
};

// A record of the table: neither an old version of a modified record nor a deleted one.
inline bool isCurrent(const ProductVersion& version) {
    return (version.rowState & (rowstate::kSuperseded | rowstate::kDeleted)) == 0;
}

struct ChangeLogEntry {
    std::uint32_t record = 0;    // 1-based record number the change produced or concerns
    std::uint32_t replaced = 0;  // for a modification, the version it replaced; else 0
    std::uint32_t kind = 0;      // changekind

    bool operator==(const ChangeLogEntry&) const = default;
};

// A field of the packet that the table does not take (another program's stock count, say),
// kept with its values so that a save writes it back as it was read.
struct ExtraField {
    std::string name;  // what its values are called in a row
    // The attributes of its description in the XML form, in order: "attrname", "fieldtype",
    // then the rest; values as read (references replaced), in the code page.
    std::vector<std::pair<std::string, std::string>> attributes;
    // How many of the table's own fields stand before it in the packet.
    std::size_t ownFieldsBefore = 0;

    bool operator==(const ExtraField&) const = default;
};

struct ProductData {
    std::uint32_t barcodeWidth = 50;  // stored widths, as the packet gives them
    std::uint32_t descriptionWidth = 20;
    std::vector<ProductVersion> versions;  // record number n is versions[n - 1]
    std::vector<ChangeLogEntry> changeLog;
    // In packet order. Their values stand apart from the versions, so that a table without
    // extra fields (the usual one) pays nothing for them: version i's value of extra field f
    // is extraValues[i * extraFields.size() + f] (nullopt: blank); empty without extra fields.
    std::vector<ExtraField> extraFields;
    std::vector<std::optional<std::string>> extraValues;

    bool operator==(const ProductData&) const = default;
};

}  // namespace consulta::catalogue

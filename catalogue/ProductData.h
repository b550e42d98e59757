// The product table as stored: every record version in record-number order and the change
// log. The product file's readers produce it and its writer consumes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/ProductOffer.h"
#include "catalogue/TextArena.h"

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

// A field's name in the packets and the change journal.
constexpr std::string_view fieldName(ProductField field) {
    constexpr std::string_view kNames[kProductFieldCount] = {"BarCode", "Produto", "Preco"};
    return kNames[fieldIndex(field)];
}

// A version's values as a caller reads or hands them in: the texts as views (code-page
// bytes; nullopt = blank).
struct VersionValues {
    std::uint8_t rowState = 0;
    std::optional<std::string_view> barcode;
    std::optional<std::string_view> description;
    std::optional<double> price;

    bool operator==(const VersionValues&) const = default;
};

// A record version as the table keeps it, in 48 bytes and no heap block of its own: the texts
// in slots of the table's TextArena, sized so that the usual barcode and description stand in
// place. A text read out is a view that lasts until the version moves or changes or the arena
// grows; hence no text is read from a temporary.
class ProductVersion {
public:
    std::uint8_t rowState() const { return rowState_; }
    void setRowState(std::uint8_t state) { rowState_ = state; }

    std::optional<double> price() const { return hasPrice_ ? std::optional<double>(price_) : std::nullopt; }
    void setPrice(std::optional<double> price) {
        hasPrice_ = price.has_value();
        price_ = price.value_or(0.0);
    }

    std::optional<std::string_view> barcode(const TextArena& texts) const& { return texts.view(barcode_); }
    std::optional<std::string_view> barcode(const TextArena&) const&& = delete;
    std::optional<std::string_view> description(const TextArena& texts) const& {
        return texts.view(description_);
    }
    std::optional<std::string_view> description(const TextArena&) const&& = delete;
    // For building a version: a long text stored again leaves the old bytes in the arena.
    void setBarcode(TextArena& texts, std::optional<std::string_view> text) { texts.storeIn(barcode_, text); }
    void setDescription(TextArena& texts, std::optional<std::string_view> text) {
        texts.storeIn(description_, text);
    }

private:
    // Up to 15 bytes in place: a 13-digit barcode. Up to 21: a description of the usual width, 20.
    static constexpr std::size_t kBarcodeSlotSize = 16;
    static constexpr std::size_t kDescriptionSlotSize = 22;

    double price_ = 0.0;
    TextSlot<kBarcodeSlotSize> barcode_;
    TextSlot<kDescriptionSlotSize> description_;
    std::uint8_t rowState_ = 0;
    bool hasPrice_ = false;
};
static_assert(sizeof(ProductVersion) == 48);

// A record of the table: neither an old version of a modified record nor a deleted one.
inline bool isCurrent(std::uint8_t rowState) {
    return (rowState & (rowstate::kSuperseded | rowstate::kDeleted)) == 0;
}
inline bool isCurrent(const ProductVersion& version) {
    return isCurrent(version.rowState());
}

// The change log names versions by record number, counted from 1 in ProductData::versions;
// the one place a version's index becomes its number.
constexpr std::uint32_t recordNumberOf(std::size_t versionIndex) {
    return static_cast<std::uint32_t>(versionIndex + 1);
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

// The widths a table's packet declares for its two text fields unless a file says otherwise: the
// longest barcode a list may bring, and where a list's and the operator's descriptions are cut.
inline constexpr std::uint32_t kDefaultBarcodeWidth = 50;
inline constexpr std::uint32_t kDefaultDescriptionWidth = 20;

struct ProductData {
    std::uint32_t barcodeWidth = kDefaultBarcodeWidth;  // stored widths, as the packet gives them
    std::uint32_t descriptionWidth = kDefaultDescriptionWidth;
    TextArena texts;                       // the versions' texts
    std::vector<ProductVersion> versions;  // record number n is versions[n - 1]
    std::vector<ChangeLogEntry> changeLog;
    // In packet order. Their values stand apart from the versions, so that a table without
    // extra fields (the usual one) pays nothing for them: version i's value of extra field f
    // is extraValues[i * extraFields.size() + f] (nullopt: blank); empty without extra fields.
    std::vector<ExtraField> extraFields;
    std::vector<std::optional<std::string>> extraValues;
    // The offer fields the packet describes, in its order, after every other field; a field an
    // offer sets that the packet lacked is added when written. The offers by version index.
    std::vector<OfferFieldDescription> offerFields;
    OfferColumn offers;

    // Version `index`'s values; its texts last as ProductVersion's do.
    VersionValues version(std::size_t index) const;
    // Stores a version after the last one (record number versions.size()), its texts copied.
    void append(const VersionValues& values);

    // The same values, however the texts are laid out.
    bool operator==(const ProductData& other) const;
};

}  // namespace consulta::catalogue

#include "catalogue/XmlPacketReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Errors.h"
#include "catalogue/FieldVocabulary.h"
#include "catalogue/FileMoney.h"
#include "catalogue/PacketFieldBinding.h"
#include "catalogue/ProductTable.h"
#include "catalogue/XmlScanner.h"

namespace consulta::catalogue::xmlpacket {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::uint32_t fourBytesAt(const char* p) {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, p, sizeof bytes);
    return bytes;
}

// Attribute names are short: compared in line rather than through a call to memcmp, and one
// of four to eight bytes (the table's own fields) as its first and last four bytes.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const std::size_t size = a.size();
    if (size >= 4 && size <= 8) {
        return fourBytesAt(a.data()) == fourBytesAt(b.data()) &&
               fourBytesAt(a.data() + size - 4) == fourBytesAt(b.data() + size - 4);
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Digits only, no sign, within the type's range; nullopt otherwise.
template <typename Number>
std::optional<Number> parseUnsigned(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<unsigned>(c - '0');
        if (digit > 9) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        if (value > std::numeric_limits<Number>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<Number>(value);
}

// How a binding error names the type of an XML field.
std::string typeName(std::string_view fieldType, bool money) {
    using namespace fieldvocabulary;
    struct Name {
        std::string_view xml;
        std::string_view name;
    };
    static constexpr std::array<Name, 19> kNames{{
        {kXmlText, kTextTypeName},
        {"string.uni", "WideString"},
        {kXmlFloat, kFloatTypeName},
        {"i1", kIntegerTypeName},
        {"i2", kIntegerTypeName},
        {"i4", kIntegerTypeName},
        {"i8", kIntegerTypeName},
        {"ui1", kIntegerTypeName},
        {"ui2", kIntegerTypeName},
        {"ui4", kIntegerTypeName},
        {"ui8", kIntegerTypeName},
        {"boolean", "Boolean"},
        {"date", "Date"},
        {"time", "Time"},
        {"dateTime", "DateTime"},
        {"SQLdateTime", "DateTime"},
        {"fixed", "BCD"},
        {"bin.hex", "Blob"},
        {"nested", "DataSet"},
    }};
    if (fieldType == kXmlFloat && money) {
        return std::string(kMoneyTypeName);
    }
    for (const Name& n : kNames) {
        if (n.xml == fieldType) {
            return std::string(n.name);
        }
    }
    return std::string(fieldType);
}

using Attribute = XmlAttribute;
using Tag = XmlTag;

class Parser {
public:
    explicit Parser(std::string_view text) : scanner_(text) {}

    ProductData run() {
        scanner_.readProlog();
        scanner_.skipToTag();
        Tag root = scanner_.readStartTag();
        if (root.name != "DATAPACKET" || root.empty) {
            mismatchAt(root.start);
        }
        bool haveMetadata = false;
        bool haveRows = false;
        const char* rootEnd = children("DATAPACKET", [&](const Tag& tag) {
            if (tag.name == "METADATA" && !haveMetadata && !tag.empty) {
                haveMetadata = true;
                readMetadata();
            } else if (tag.name == "ROWDATA" && haveMetadata && !haveRows) {
                haveRows = true;
                if (!tag.empty) {
                    readRows();
                }
            } else if (tag.name == "METADATA" || tag.name == "ROWDATA") {
                mismatchAt(tag.start);
            } else {
                skipElement(tag);
            }
        });
        if (!haveRows) {
            mismatchAt(rootEnd);
        }
        binding_.check();
        return std::move(data_);
    }

private:
    [[noreturn, gnu::cold]] void mismatchAt(const char* where) const { scanner_.mismatchAt(where); }

    // Calls onChild for each child element of the open element `name`, up to its end tag, and
    // answers where that end tag starts. onChild consumes the child's content.
    template <typename OnChild>
    const char* children(std::string_view name, OnChild onChild) {
        for (;;) {
            scanner_.skipToTag();
            if (scanner_.atEndTag()) {
                const char* endTag = scanner_.position();
                scanner_.readEndTag(name);
                return endTag;
            }
            Tag tag = scanner_.readStartTag();
            onChild(tag);
        }
    }

    void skipElement(const Tag& tag) { scanner_.skipElement(tag); }

    void readMetadata() {
        children("METADATA", [&](const Tag& tag) {
            if (tag.name == "FIELDS") {
                if (!tag.empty) {
                    children("FIELDS", [&](const Tag& field) {
                        if (field.name == "FIELD") {
                            readField(field);
                        }
                        skipElement(field);
                    });
                }
            } else if (tag.name == "PARAMS") {
                for (const Attribute& a : attributes_) {
                    if (a.name == "CHANGE_LOG") {
                        readChangeLog(a);
                    }
                }
                skipElement(tag);
            } else {
                skipElement(tag);
            }
        });
    }

    void readField(const Tag& tag) {
        std::optional<std::string> name;
        std::optional<std::string> fieldType;
        std::optional<std::uint32_t> width;
        bool money = false;
        for (const Attribute& a : attributes_) {
            if (a.name == "attrname") {
                name = value(a);
            } else if (a.name == "fieldtype") {
                fieldType = value(a);
            } else if (fieldvocabulary::isWidth(a.name)) {
                width = parseUnsigned<std::uint32_t>(value(a));
                if (!width) {
                    mismatchAt(a.rawValue.data());
                }
            } else if (fieldvocabulary::isSubtype(a.name)) {
                money = value(a) == fieldvocabulary::kMoneySubtype;
            }
        }
        if (!name || !fieldType) {
            mismatchAt(tag.start);
        }
        PacketValueKind kind = *fieldType == fieldvocabulary::kXmlText    ? PacketValueKind::Text
                               : *fieldType == fieldvocabulary::kXmlFloat ? PacketValueKind::Float
                                                                          : PacketValueKind::Other;
        // Which of two fields of an offer's name holds the offer would depend on where each is
        // written, so a packet may name each offer field once.
        if (isOfferName(*name) && isKnownName(*name)) {
            throw DatabaseError(std::string(ProductTable::kName) + ": Field '" + *name + "' declared twice");
        }
        if (const std::optional<OfferField> offer = offerfields::fieldOf(*name, *fieldType);
            offer && !binding_.mismatched(*name)) {
            keepOfferField(*offer, *name);
            return;
        }
        const std::optional<ProductField> target = binding_.add(*name, kind, typeName(*fieldType, money));
        if (!target) {
            if (!binding_.mismatched(*name)) {
                keepExtraField(tag, *name);
            }
            return;
        }
        ++ownFieldsSeen_;
        boundNames_[fieldIndex(*target)] = *name;
        if (width && target == ProductField::Barcode) {
            data_.barcodeWidth = *width;
        } else if (width && target == ProductField::Description) {
            data_.descriptionWidth = *width;
        }
    }

    static bool isOfferName(const std::string& name) {
        for (std::size_t f = 0; f < kOfferFieldCount; ++f) {
            if (offerfields::nameOf(static_cast<OfferField>(f)) == name) {
                return true;
            }
        }
        return false;
    }

    bool isKnownName(const std::string& name) const {
        auto same = [&](const std::optional<std::string>& n) { return n && *n == name; };
        return std::any_of(boundNames_.begin(), boundNames_.end(), same) ||
               std::find(extraNames_.begin(), extraNames_.end(), name) != extraNames_.end() ||
               std::any_of(offerNames_.begin(), offerNames_.end(),
                           [&](const auto& n) { return n.second == name; });
    }

    // An offer field: its description as read, its values into the offers.
    void keepOfferField(OfferField field, const std::string& name) {
        OfferFieldDescription description{field, {}};
        for (const Attribute& a : attributes_) {
            description.attributes.emplace_back(a.name, value(a));
        }
        data_.offerFields.push_back(std::move(description));
        offerNames_.emplace_back(field, name);
    }

    // A field the table does not take: its description as read, to be written back. One that
    // holds elements of its own (a nested table) cannot be.
    void keepExtraField(const Tag& tag, const std::string& name) {
        ExtraField field{name, {}, ownFieldsSeen_};
        for (const Attribute& a : attributes_) {
            field.attributes.emplace_back(a.name, value(a));
        }
        if (!tag.empty && scanner_.holdsAnElement()) {
            PacketFieldBinding::refuseToKeep(name);
        }
        data_.extraFields.push_back(std::move(field));
        extraNames_.push_back(name);
    }

    void readChangeLog(const Attribute& attribute) {
        const std::string_view text = value(attribute);
        // A plain value is the packet's own bytes, so an error can point into it.
        auto where = [&](const char* p) { return attribute.plain ? p : attribute.rawValue.data(); };
        data_.changeLog.clear();
        // Reserved from the text's size, so the input cannot ask for more than it holds: an entry
        // takes at least six characters ("1 0 4 "), most take more.
        data_.changeLog.reserve(text.size() / 8);
        const char* p = text.data();
        const char* end = p + text.size();
        // The next number, or nullopt at the end of the text; the error points at a number
        // that is not one.
        auto next = [&]() -> std::optional<std::uint32_t> {
            while (p < end && isBlank(*p)) {
                ++p;
            }
            if (p == end) {
                return std::nullopt;
            }
            const char* start = p;
            std::uint64_t value = 0;
            for (; p < end && !isBlank(*p); ++p) {
                const auto digit = static_cast<unsigned>(*p - '0');
                value = value * 10 + digit;
                if (digit > 9 || value > std::numeric_limits<std::uint32_t>::max()) {
                    mismatchAt(where(start));
                }
            }
            return static_cast<std::uint32_t>(value);
        };
        for (;;) {
            const std::optional<std::uint32_t> record = next();
            if (!record) {
                break;
            }
            const std::optional<std::uint32_t> replaced = next();
            const std::optional<std::uint32_t> kind = replaced ? next() : std::nullopt;
            if (!kind) {
                mismatchAt(where(end));
            }
            data_.changeLog.push_back({*record, *replaced, *kind});
        }
    }

    void readRows() {
        // A row as this system writes it takes some 60 to 90 bytes; the estimate is bounded by
        // the input's size, whatever the input holds.
        constexpr std::size_t kTypicalRowSize = 64;
        data_.versions.reserve(data_.versions.size() + scanner_.remainingSize() / kTypicalRowSize);
        // The texts cannot take more than the rest of the input; room that stays unused is
        // never touched, so it costs address space only.
        data_.texts.reserve(data_.texts.size() + scanner_.remainingSize());
        children("ROWDATA", [&](const Tag& tag) {
            if (tag.name == "ROW") {
                readRow();
            }
            skipElement(tag);
        });
        if (data_.versions.capacity() > 2 * data_.versions.size()) {
            data_.versions.shrink_to_fit();
        }
    }

    void readRow() {
        // Built where it is kept; each text goes to the arena as soon as it is read, since the
        // next attribute's value may reuse the scratch buffer.
        ProductVersion& version = data_.versions.emplace_back();
        unsigned seen = 0;
        ProductOffer offer;
        unsigned offerSeen = 0;
        const std::size_t extraAt = data_.extraValues.size();
        data_.extraValues.resize(extraAt + extraNames_.size());
        for (const Attribute& a : attributes_) {
            if (a.name == "RowState") {
                const auto state = parseUnsigned<std::uint8_t>(value(a));
                if (!state) {
                    mismatchAt(a.rawValue.data());
                }
                version.setRowState(*state);
                continue;
            }
            if (!extraNames_.empty() && readExtraValue(a, extraAt)) {
                continue;
            }
            if (!offerNames_.empty() && readOfferValue(a, offer, offerSeen)) {
                continue;
            }
            for (std::size_t f = 0; f < boundNames_.size(); ++f) {
                if (!boundNames_[f] || !sameName(a.name, *boundNames_[f])) {
                    continue;
                }
                if (seen & (1u << f)) {
                    mismatchAt(a.name.data());
                }
                seen |= 1u << f;
                std::string_view v = value(a);
                if (f == fieldIndex(ProductField::Barcode)) {
                    version.setBarcode(data_.texts, v);
                } else if (f == fieldIndex(ProductField::Description)) {
                    version.setDescription(data_.texts, v);
                } else {
                    const std::optional<double> price = numbertext::parseFileMoney(v);
                    if (!price) {
                        mismatchAt(a.rawValue.data());
                    }
                    version.setPrice(price);
                }
                break;
            }
        }
        if (!offer.empty()) {
            data_.offers.set(static_cast<std::uint32_t>(data_.versions.size() - 1), offer);
        }
    }

    // The attribute's value when it is one of an offer field's: false for any other attribute.
    bool readOfferValue(const Attribute& a, ProductOffer& offer, unsigned& seen) {
        for (const std::optional<std::string>& own : boundNames_) {
            if (own && sameName(a.name, *own)) {
                return false;
            }
        }
        for (const auto& [field, name] : offerNames_) {
            if (!sameName(a.name, name)) {
                continue;
            }
            const unsigned bit = 1u << static_cast<unsigned>(field);
            if ((seen & bit) != 0) {
                mismatchAt(a.name.data());
            }
            seen |= bit;
            if (!offerfields::setFromText(offer, field, value(a))) {
                mismatchAt(a.rawValue.data());
            }
            return true;
        }
        return false;
    }

    // The attribute's value when it is one of an extra field's: false for any other attribute.
    // The table's own fields come first, as a field named twice gives its values to the first.
    bool readExtraValue(const Attribute& a, std::size_t extraAt) {
        for (const std::optional<std::string>& own : boundNames_) {
            if (own && sameName(a.name, *own)) {
                return false;
            }
        }
        for (std::size_t e = 0; e < extraNames_.size(); ++e) {
            if (sameName(a.name, extraNames_[e])) {
                std::optional<std::string>& slot = data_.extraValues[extraAt + e];
                if (slot) {
                    mismatchAt(a.name.data());
                }
                slot.emplace(value(a));
                return true;
            }
        }
        return false;
    }

    std::string_view value(const Attribute& attribute) { return scanner_.value(attribute); }

    XmlScanner scanner_;
    const std::vector<Attribute>& attributes_ = scanner_.attributes();
    ProductData data_;
    PacketFieldBinding binding_;
    // The names a row's attributes are matched against, by table field; nullopt for a field not
    // bound (yet), so no attribute feeds it.
    std::array<std::optional<std::string>, kProductFieldCount> boundNames_;
    std::size_t ownFieldsSeen_ = 0;
    std::vector<std::string> extraNames_;                         // the names of data_.extraFields
    std::vector<std::pair<OfferField, std::string>> offerNames_;  // of data_.offerFields
};

}  // namespace

ProductData read(std::string_view bytes) {
    return Parser(bytes).run();
}

}  // namespace consulta::catalogue::xmlpacket

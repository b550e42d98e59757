// One change of the product table as a listener hears it: what the record was and became, in
// the texts a terminal would be sent, and who made it. The table tells its one listener after
// each post and deletion, whoever drives it: the operator on the product page, or an import.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/ProductData.h"

namespace consulta::catalogue {

struct ProductVersionTexts {
    std::u16string barcode;
    std::u16string description;
    std::u16string price;  // the general number form with the regional decimal symbol; empty when blank
};

enum class ProductChangeKind { Inserted, Modified, Deleted };

// Who the table's changes are told as made by when nobody said otherwise.
inline constexpr std::u16string_view kOperatorAuthor = u"operador";

struct ProductChange {
    ProductChangeKind kind = ProductChangeKind::Modified;
    std::optional<ProductVersionTexts> before;  // nullopt for an insert
    std::optional<ProductVersionTexts> after;   // nullopt for a deletion
    std::u16string_view author;
};

class ProductChangeListener {
public:
    virtual ~ProductChangeListener() = default;
    // Runs inside the change, after it is made; must not change the table.
    virtual void productChanged(const ProductChange& change) = 0;
};

// Told of each change as the table stores it, with the table's stored data just after it:
// `entry` is the change's change-log entry, whose record number names the version it produced
// or deleted in `data`. Runs before the views and the change listener hear of the change;
// must not change the table.
class StoredChangeSink {
public:
    virtual ~StoredChangeSink() = default;
    virtual void changeStored(const ProductData& data, const ChangeLogEntry& entry,
                              std::u16string_view author) = 0;
};

}  // namespace consulta::catalogue

// One change that a list from the shop's system made to the table, as it is made: enough to
// report it (what it was, what it became, who made it).
#pragma once

#include <optional>
#include <string_view>

namespace consulta::catalogue {

struct TableChange {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Update;
    std::string_view barcode;                        // code-page bytes; the views last for the call only
    std::optional<std::string_view> oldDescription;  // nullopt for an insert, or when blank
    std::optional<double> oldPrice;
    std::optional<std::string_view> newDescription;  // nullopt for a delete, or when blank
    std::optional<double> newPrice;
};

// Told of each change as it enters the table; `source` is who made it (the list's file name).
class TableChangeObserver {
public:
    virtual ~TableChangeObserver() = default;
    virtual void tableChanged(const TableChange& change, std::string_view source) = 0;
};

}  // namespace consulta::catalogue

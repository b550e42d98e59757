// Binds the product table's three fields (BarCode, Produto, Preco) by name and type to the
// fields a data packet describes. Readers announce each packet field in order and learn
// which table field, if any, its values feed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/ProductData.h"

namespace consulta::catalogue {

enum class PacketValueKind { Text, Float, Other };

class PacketFieldBinding {
public:
    // Announces the next packet field; `typeName` is how an error names its type. Answers the
    // table field that takes its values, or nullopt for a field the table lacks, a repeated
    // name or an incompatible type (check() reports the latter).
    std::optional<ProductField> add(std::string_view name, PacketValueKind kind, std::string_view typeName);

    // A table field of that name came with an incompatible type: check() will report it.
    bool mismatched(std::string_view name) const;

    // Throws DatabaseError "CDSProdutos: Field '%s' not found" or "CDSProdutos: Type mismatch
    // for field '%s', expecting: %s actual: %s" for the first table field, in field order, that
    // the packet does not supply.
    void check() const;

    // Throws DatabaseError "CDSProdutos: Field '%s' cannot be kept in the product file": a field
    // the table does not take, whose description or values the XML form cannot carry back.
    [[noreturn]] static void refuseToKeep(std::string_view name);

private:
    struct Slot {
        bool seen = false;
        bool compatible = false;
        std::string actualType;
    };
    std::array<Slot, kProductFieldCount> slots_;
};

}  // namespace consulta::catalogue

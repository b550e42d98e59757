#include "PacketFieldBinding.h"

#include "Errors.h"
#include "ProductTable.h"

namespace consulta::catalogue {

namespace {

struct TableField {
    std::string_view name;
    PacketValueKind kind;
    std::string_view typeName;
};

// Preco is a money field; a plain floating-point packet field is accepted for it too.
constexpr std::array<TableField, 3> kTableFields{{
    {"BarCode", PacketValueKind::Text, "String"},
    {"Produto", PacketValueKind::Text, "String"},
    {"Preco", PacketValueKind::Float, "Currency"},
}};

}  // namespace

int PacketFieldBinding::add(std::string_view name, PacketValueKind kind, std::string_view typeName) {
    for (std::size_t i = 0; i < kTableFields.size(); ++i) {
        if (kTableFields[i].name != name) {
            continue;
        }
        Slot& slot = slots_[i];
        // The first description of a name is the one the table binds to.
        if (slot.seen) {
            return kUnbound;
        }
        slot.seen = true;
        slot.compatible = kind == kTableFields[i].kind;
        slot.actualType = typeName;
        return slot.compatible ? static_cast<int>(i) : kUnbound;
    }
    return kUnbound;
}

void PacketFieldBinding::check() const {
    const std::string prefix = std::string(ProductTable::kName) + ": ";
    for (std::size_t i = 0; i < kTableFields.size(); ++i) {
        const Slot& slot = slots_[i];
        const std::string name(kTableFields[i].name);
        if (!slot.seen) {
            throw DatabaseError(prefix + "Field '" + name + "' not found");
        }
        if (!slot.compatible) {
            throw DatabaseError(prefix + "Type mismatch for field '" + name + "', expecting: " +
                                std::string(kTableFields[i].typeName) + " actual: " + slot.actualType);
        }
    }
}

}  // namespace consulta::catalogue

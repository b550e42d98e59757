/*
 * Matches each packet field announced through add() with the table's fields by exact name and
 * kind, and keeps one slot per table field with the outcome. The announcements come first, then
 * check(), which turns the slots into an error for a field that is absent or of the wrong kind;
 * mismatched() may ask in between.
 */
#include "catalogue/PacketFieldBinding.h"

#include "catalogue/Errors.h"
#include "catalogue/FieldVocabulary.h"
#include "catalogue/ProductTable.h"

namespace consulta::catalogue {

namespace {

struct TableField {
    ProductField field;
    std::string_view name;
    PacketValueKind kind;
    // Goes only into check()'s message; add() compares kinds.
    std::string_view typeName;
};

// Preco is a money field; a plain floating-point packet field is accepted for it too.
constexpr std::array<TableField, kProductFieldCount> kTableFields{{
    {ProductField::Barcode, "BarCode", PacketValueKind::Text, fieldvocabulary::kTextTypeName},
    {ProductField::Description, "Produto", PacketValueKind::Text, fieldvocabulary::kTextTypeName},
    {ProductField::Price, "Preco", PacketValueKind::Float, fieldvocabulary::kMoneyTypeName},
}};

}  // namespace

std::optional<ProductField> PacketFieldBinding::add(std::string_view name, PacketValueKind kind,
                                                    std::string_view typeName) {
    for (const TableField& tableField : kTableFields) {
        if (tableField.name != name) {
            continue;
        }
        Slot& slot = slots_[fieldIndex(tableField.field)];
        // The first description of a name is the one the table binds to.
        if (slot.seen) {
            // A repeat feeds nothing, even when the first had the wrong kind: a later match cannot
            // replace it, and check() still throws.
            return std::nullopt;
        }
        slot.seen = true;
        slot.compatible = kind == tableField.kind;
        // Kept on a mismatch too, since check() names the type; the slot stays seen, so the error
        // is a mismatch and not a missing field.
        slot.actualType = typeName;
        return slot.compatible ? std::optional(tableField.field) : std::nullopt;
    }
    return std::nullopt;
}

bool PacketFieldBinding::mismatched(std::string_view name) const {
    for (const TableField& tableField : kTableFields) {
        if (tableField.name == name) {
            const Slot& slot = slots_[fieldIndex(tableField.field)];
            // Still false while the name has not been announced.
            return slot.seen && !slot.compatible;
        }
    }
    return false;
}

void PacketFieldBinding::check() const {
    const std::string prefix = std::string(ProductTable::kName) + ": ";
    for (const TableField& tableField : kTableFields) {
        // Before the last add(), a field yet to come would be reported as not found.
        const Slot& slot = slots_[fieldIndex(tableField.field)];
        const std::string name(tableField.name);
        if (!slot.seen) {
            throw DatabaseError(prefix + "Field '" + name + "' not found");
        }
        if (!slot.compatible) {
            throw DatabaseError(prefix + "Type mismatch for field '" + name + "', expecting: " +
                                std::string(tableField.typeName) + " actual: " + slot.actualType);
        }
    }
}

void PacketFieldBinding::refuseToKeep(std::string_view name) {
    throw DatabaseError(std::string(ProductTable::kName) + ": Field '" + std::string(name) +
                        "' cannot be kept in the product file");
}

}  // namespace consulta::catalogue

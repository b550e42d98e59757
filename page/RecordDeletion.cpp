/*
 * Keeps the record's id, not its row, while the box is open; without an OK the && never reaches
 * the table's delete.
 */
#include "page/RecordDeletion.h"

#include "catalogue/ProductTable.h"

namespace consulta::page {

void deleteCurrentRecordIfConfirmed(catalogue::ProductTable& table, const ProductPageHooks& hooks) {
    const std::optional<catalogue::RecordId> asked = table.currentRecordId();
    if (!asked) {
        return;
    }
    if (hooks.confirmDelete() && !table.removeRecord(*asked)) {
        hooks.showMessage(QStringLiteral("O registro não consta mais na Base de Dados; nada foi excluído."));
    }
}

}  // namespace consulta::page

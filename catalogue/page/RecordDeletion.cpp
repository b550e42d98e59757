/*
 * Compares the record number read before the box opens with the one after it, and removes only on
 * a match.
 */
#include "RecordDeletion.h"

#include "ProductTable.h"

namespace consulta::page {

void deleteCurrentRecordIfConfirmed(catalogue::ProductTable& table, const std::function<bool()>& confirm) {
    if (table.isEmpty()) {
        return;
    }
    const auto asked = table.currentRecordNumber();
    if (confirm() && table.currentRecordNumber() == asked) {
        table.remove();
    }
}

}  // namespace consulta::page

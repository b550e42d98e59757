// The one way the product page deletes a record, from the navigator's button or Ctrl+Delete
// in the grid: asked first, and deleted only as asked.
#pragma once

#include <functional>

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::page {

// Asks `confirm` about the current record and deletes it on OK. A terminal's query may move
// the current record or end the edit while the box is open: OK then deletes nothing, since
// the record asked about is no longer the current one. Nothing is asked of an empty table.
// Throws what the table's remove throws.
void deleteCurrentRecordIfConfirmed(catalogue::ProductTable& table, const std::function<bool()>& confirm);

}  // namespace consulta::page

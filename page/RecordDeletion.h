// The one way the product page deletes a record, from the navigator's button or Ctrl+Delete
// in the grid: asked first, and deleted only as asked.
#pragma once

#include "page/ProductPageHooks.h"

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::page {

// Asks the delete confirmation about the current record and, on OK, deletes that record. A
// terminal's query may end the edit under way and move the current record while the box is
// open: OK still deletes the record asked about, wherever it stands by then, and leaves the
// current record where the query put it. When the record asked about is gone (a new record
// the query dropped), nothing is deleted and a message box says so. Nothing is asked of an
// empty table. Throws what the table's delete throws.
void deleteCurrentRecordIfConfirmed(catalogue::ProductTable& table, const ProductPageHooks& hooks);

}  // namespace consulta::page

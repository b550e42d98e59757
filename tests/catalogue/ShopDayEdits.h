// A shop's day of changes to a table, through the table's own operations only: descriptions
// and a price changed (one record twice), a record deleted, new records with a long text and
// with blank values. For checking what a shut-down save writes, byte for byte.
#pragma once

#include "catalogue/ProductTable.h"

namespace consulta::testing {

inline void makeShopDayEdits(catalogue::ProductTable& table) {
    using catalogue::ProductField;
    table.first();
    table.edit();
    table.setFieldText(ProductField::Description, u"CAF\u00C9 TORRADO E MO\u00CDDO 500G");  // cut to 20
    table.post();
    table.next();
    table.edit();
    table.setFieldText(ProductField::Price, u"7.25");
    table.post();
    table.last();
    table.remove();
    table.append();
    table.setFieldText(ProductField::Barcode, u"2000000000015");
    table.setFieldText(ProductField::Description, u"ARROZ TIPO 1 5KG");  // price left blank
    table.post();
    table.insert();
    table.setFieldText(ProductField::Price, u"0.5");  // barcode and description left blank
    table.post();
    table.first();
    table.edit();
    table.setFieldText(ProductField::Description, u"\"A\u00C7\u00DACAR\" & <MEL>");
    table.setFieldText(ProductField::Price, u"");
    table.post();
}

}  // namespace consulta::testing

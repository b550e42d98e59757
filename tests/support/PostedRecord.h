// A change made as the operator makes one: a record inserted and posted, for the drivers that
// check the change reaches the file at the end of a run.
#pragma once

#include <string>

#include "catalogue/ProductTable.h"

namespace consulta::testing {

inline void postRecord(catalogue::ProductTable& table, const std::u16string& barcode) {
    table.append();
    table.setFieldText(catalogue::ProductField::Barcode, barcode);
    table.setFieldText(catalogue::ProductField::Description, u"POSTADO");
    table.setFieldText(catalogue::ProductField::Price, u"1");
    table.post();
}

}  // namespace consulta::testing

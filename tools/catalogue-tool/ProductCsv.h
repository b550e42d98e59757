// The product table as CSV for shop owners who keep their products elsewhere: RFC 4180,
// UTF-8, header BarCode,Produto,Preco. An unquoted empty field is blank; a quoted empty
// field ("") is an empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ProductData.h"

namespace consulta::cataloguetool::productcsv {

// The current records of a fresh table (state 0, no change log). Every bad row is reported
// in `problems` as "line N: reason" (N is the line where the row starts); when there are
// problems the answer is not to be used.
catalogue::ProductData parse(std::string_view text, std::vector<std::string>& problems);

// The current records (no superseded or deleted versions) in record-number order.
std::string write(const catalogue::ProductData& data);

}  // namespace consulta::cataloguetool::productcsv

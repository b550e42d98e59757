// The barcodes termsim asks for: which texts the wire carries, and where a load run takes its
// barcodes from, so that by default its figures are of found answers.
#pragma once

#include <string>
#include <vector>

#include "tools/termsim/Options.h"

namespace consulta::termsim {

// A barcode one QUERY frame carries: UTF-8 wire text without TAB, within the frame limit.
bool sendable(const std::string& barcode);

// The load run's barcodes, in this order of choice: the list of --barcodes (one a line; lines
// the wire cannot carry are left out), the current records of the product file of --products,
// else those of the product file beside termsim (DBProdutos.xml, as an installed folder has
// it) or, without one, of the built-in initial table: the products the program answers for.
// Throws std::runtime_error naming the file and what went wrong, or that there are none.
std::vector<std::string> loadBarcodes(const Options& options);

}  // namespace consulta::termsim

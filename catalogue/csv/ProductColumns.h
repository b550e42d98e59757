// Which columns of a spreadsheet's header hold the barcode, the description and the price:
// names in any letter case and order, with or without accents, ours (BarCode, Produto,
// Preco) or the usual Portuguese ones (Código, EAN, Descrição, Preço, Valor, ...).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/csv/CsvReader.h"

namespace consulta::catalogue::csv {

struct ProductColumns {
    std::size_t barcode = 0;  // positions in a record
    std::size_t description = 0;
    std::size_t price = 0;
    std::vector<std::u16string> ignored;  // the other columns' names, in header order
};

struct HeaderReading {
    std::optional<ProductColumns> columns;  // nullopt: see problem
    std::string problem;
    int recognised = 0;  // how many of the three the header names: the best separator names most
};

HeaderReading readHeader(const std::vector<CsvField>& header);

// The form in which names are compared: lower case, no accents, "R$" and punctuation dropped,
// single blanks ("Preço (R$)" gives "preco", "Cód. Barras" gives "cod barras").
std::string comparableName(std::u16string_view name);

}  // namespace consulta::catalogue::csv

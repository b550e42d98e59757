// The optional columns of a product's offer in a shop's list: promotional price, first and last
// day of the promotion, unit of measure, quantity and sold by weight, named in Portuguese or
// English ("Preço promocional", "Promotional price", ...), and their cells read and written.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ProductOffer.h"
#include "catalogue/csv/CsvReader.h"

namespace consulta::catalogue::csv::offercolumns {

// Where each offer field's column stands in a record; nullopt for a field the list lacks.
using Positions = std::array<std::optional<std::size_t>, kOfferFieldCount>;

// The header's offer columns, by their names in comparable form (ProductColumns.h).
Positions find(const std::vector<CsvField>& header);

// A record's offer cells read; what is wrong with them, in the lists' words.
struct Reading {
    ProductOffer offer;
    std::vector<std::string> refusals;
    std::vector<std::string> warnings;
};
Reading read(const Positions& positions, const std::vector<CsvField>& fields, std::optional<double> price);

// The header names an export writes ("Preço promocional", ...), and one record's cells, each
// after the separator, dates as DD/MM/AAAA and numbers with `decimal`.
std::string headerCells(char separator);
std::string cells(const std::optional<ProductOffer>& offer, char separator, char decimal);

}  // namespace consulta::catalogue::csv::offercolumns

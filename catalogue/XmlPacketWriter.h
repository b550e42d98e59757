// Writes ProductData in the XML form of a data packet, the product file's form: one line of
// code-page text, every record version in record-number order and the change log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "catalogue/ProductData.h"

namespace consulta::catalogue::xmlpacket {

std::string write(const ProductData& data);
// The same bytes handed to `sink` in consecutive pieces of about a mebibyte (larger only
// for a row that is), so a large table is written without holding its whole text in memory.
void write(const ProductData& data, const std::function<void(std::string_view)>& sink);

}  // namespace consulta::catalogue::xmlpacket

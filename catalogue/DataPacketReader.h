// Reads a data packet in either form, told apart by its first four bytes, and binds the
// product table's fields.
#pragma once

#include <span>

#include "catalogue/ProductData.h"

namespace consulta::catalogue::datapacket {

// Throws DatabaseError for content that is neither form or does not bind; a malformed packet's
// error says where (byteOffset()).
ProductData read(std::span<const unsigned char> bytes);

}  // namespace consulta::catalogue::datapacket

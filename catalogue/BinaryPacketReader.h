// Reads the binary form of a data packet (the built-in initial table's form) into ProductData,
// binding the table's fields. Any input gives a result or a DatabaseError: every count and
// length is checked against the bytes that remain.
#pragma once

#include <span>

#include "catalogue/ProductData.h"

namespace consulta::catalogue::binarypacket {

// The first four bytes of every binary packet: 96 19 E0 BD.
bool hasMagic(std::span<const unsigned char> bytes);

// Throws DatabaseError "Mismatch in datapacket." for a malformed packet, with the offset of the
// number or value found wrong (byteOffset()), or the binding's field errors.
ProductData read(std::span<const unsigned char> bytes);

}  // namespace consulta::catalogue::binarypacket

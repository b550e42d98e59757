// Reads the XML form of a data packet into ProductData, binding the table's fields: an
// optional UTF-8 byte-order mark and declaration, DATAPACKET with METADATA (FIELDS, PARAMS
// and its CHANGE_LOG) and ROWDATA, attributes looked up by name, entity and character
// references. Any input gives a result or a DatabaseError.
#pragma once

#include <string_view>

#include "catalogue/ProductData.h"

namespace consulta::catalogue::xmlpacket {

// Text is taken as code-page bytes unless the packet starts with a UTF-8 byte-order mark,
// or declares encoding="UTF-8" and is valid UTF-8 throughout; then it is converted to the
// code page. Throws DatabaseError "Mismatch in datapacket." for anything that is not such
// a packet, with the offset of the tag, attribute, value or reference found wrong
// (byteOffset()), or the binding's field errors.
ProductData read(std::string_view bytes);

}  // namespace consulta::catalogue::xmlpacket

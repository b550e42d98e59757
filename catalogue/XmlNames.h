// Names in a data packet's XML form: what ends one, which names a row can carry as
// attributes, and names compared without regard to letter case. The XML scanner's byte
// classes and block scans, and the binary reader's check of the fields it keeps, read them here.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/AsciiText.h"

namespace consulta::catalogue::xmlnames {

// The bytes that end a name: the blanks and the markup that can follow one.
inline constexpr std::string_view kNameStops = " \t\n\r=/><\"'&";

// A name that a row of the XML form can give as a field's attribute and the reader reads back
// as that name: not empty, not the row state's, and holding no byte that ends a name (nor a
// zero byte).
bool isAttributeName(std::string_view name);

// ASCII letters compared without their case; every other byte as it is.
using common::asciitext::equalIgnoringCase;

}  // namespace consulta::catalogue::xmlnames

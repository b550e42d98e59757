// Names in a data packet's XML form: what ends one, which names a row can carry as
// attributes, and names compared without regard to letter case. The XML scanner's byte
// classes and block scans, and the binary reader's check of the fields it keeps, read them here.
#pragma once

#include <cstddef>
#include <string_view>

namespace consulta::catalogue::xmlnames {

// The bytes that end a name: the blanks and the markup that can follow one.
inline constexpr std::string_view kNameStops = " \t\n\r=/><\"'&";

// A name that a row of the XML form can give as a field's attribute and the reader reads back
// as that name: not empty, not the row state's, and holding no byte that ends a name (nor a
// zero byte).
bool isAttributeName(std::string_view name);

// ASCII letters compared without their case; every other byte as it is.
constexpr bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        const char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 'a' + 'A') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace consulta::catalogue::xmlnames

/*
 * Tests whether a field name can stand as a row's attribute.
 */
#include "catalogue/XmlNames.h"

namespace consulta::catalogue::xmlnames {

bool isAttributeName(std::string_view name) {
    constexpr std::string_view kRowState = "RowState";
    // kNameStops holds no zero byte, hence the separate search for it.
    return !name.empty() && name != kRowState && name.find('\0') == std::string_view::npos &&
           name.find_first_of(kNameStops) == std::string_view::npos;
}

}  // namespace consulta::catalogue::xmlnames

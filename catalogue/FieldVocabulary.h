// The words a data packet describes its fields with, in both forms: the properties the table
// reads (a text's width, the money subtype), the XML form's names of the types it writes, and
// the type names a binding error shows. Property names are matched in any letter case, as
// other programs write them so.
#pragma once

#include <string_view>

namespace consulta::catalogue::fieldvocabulary {

// Field properties.
inline constexpr std::string_view kWidth = "WIDTH";
inline constexpr std::string_view kSubtype = "SUBTYPE";
inline constexpr std::string_view kMoneySubtype = "Money";  // the value of SUBTYPE, exactly

bool isWidth(std::string_view propertyName);
bool isSubtype(std::string_view propertyName);

// The XML form's field types of the table's own fields.
inline constexpr std::string_view kXmlText = "string";
inline constexpr std::string_view kXmlFloat = "r8";

// How a binding error names a field's type.
inline constexpr std::string_view kTextTypeName = "String";
inline constexpr std::string_view kFloatTypeName = "Float";
inline constexpr std::string_view kMoneyTypeName = "Currency";
inline constexpr std::string_view kIntegerTypeName = "Integer";

}  // namespace consulta::catalogue::fieldvocabulary

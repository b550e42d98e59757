/*
 * Compares property names with the vocabulary's words ignoring case, so both packet readers can
 * share one rule.
 */
#include "catalogue/FieldVocabulary.h"

#include "catalogue/XmlNames.h"

namespace consulta::catalogue::fieldvocabulary {

bool isWidth(std::string_view propertyName) {
    return xmlnames::equalIgnoringCase(propertyName, kWidth);
}

bool isSubtype(std::string_view propertyName) {
    return xmlnames::equalIgnoringCase(propertyName, kSubtype);
}

}  // namespace consulta::catalogue::fieldvocabulary

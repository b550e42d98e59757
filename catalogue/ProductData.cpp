#include "catalogue/ProductData.h"

#include <string>

namespace consulta::catalogue {

VersionValues ProductData::version(std::size_t index) const {
    const ProductVersion& v = versions[index];
    return {v.rowState(), v.barcode(texts), v.description(texts), v.price()};
}

void ProductData::append(const VersionValues& values) {
    // Texts read from this table's own arena are copied out first: storing the barcode may move
    // the arena under the description. The version is built apart, so that short texts read
    // from the versions are stored before `versions` may move.
    auto inArena = [&](const std::optional<std::string_view>& text) { return text && texts.holds(*text); };
    if (inArena(values.barcode) || inArena(values.description)) {
        const std::optional<std::string> barcode(values.barcode);
        const std::optional<std::string> description(values.description);
        append({values.rowState, barcode, description, values.price});
        return;
    }
    ProductVersion v;
    v.setRowState(values.rowState);
    v.setBarcode(texts, values.barcode);
    v.setDescription(texts, values.description);
    v.setPrice(values.price);
    versions.push_back(v);
}

bool ProductData::operator==(const ProductData& other) const {
    if (barcodeWidth != other.barcodeWidth || descriptionWidth != other.descriptionWidth ||
        versions.size() != other.versions.size() || changeLog != other.changeLog ||
        extraFields != other.extraFields || extraValues != other.extraValues ||
        offerFields != other.offerFields || offers != other.offers) {
        return false;
    }
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (version(i) != other.version(i)) {
            return false;
        }
    }
    return true;
}

}  // namespace consulta::catalogue

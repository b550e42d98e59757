#include "ProductData.h"

namespace consulta::catalogue {

VersionValues ProductData::version(std::size_t index) const {
    const ProductVersion& v = versions[index];
    return {v.rowState(), v.barcode(texts), v.description(texts), v.price()};
}

void ProductData::append(const VersionValues& values) {
    // Built apart, so that texts read from this table's own versions are copied before
    // `versions` may move.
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
        extraFields != other.extraFields || extraValues != other.extraValues) {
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

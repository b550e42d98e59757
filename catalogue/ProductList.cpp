#include "catalogue/ProductList.h"

namespace consulta::catalogue {

ProductList::ProductList(ProductData records, ListKind kind)
    : records_(std::make_unique<ProductData>(std::move(records))), kind_(kind) {
    index_.reserve(records_->versions.size());
    for (std::size_t i = 0; i < records_->versions.size(); ++i) {
        const std::optional<std::string_view> barcode = records_->versions[i].barcode(records_->texts);
        if (barcode) {
            index_.emplace(*barcode, static_cast<std::uint32_t>(i));
        }
    }
}

std::optional<std::size_t> ProductList::indexOf(std::string_view barcode) const {
    const auto at = index_.find(barcode);
    if (at == index_.end()) {
        return std::nullopt;
    }
    return at->second;
}

}  // namespace consulta::catalogue

#include "catalogue/ProductList.h"

#include <bit>
#include <functional>

namespace consulta::catalogue {

ProductList::ProductList(ProductData records, ListKind kind)
    : records_(std::make_unique<ProductData>(std::move(records))), kind_(kind) {
    const std::size_t count = records_->versions.size();
    slots_.assign(std::bit_ceil(std::max<std::size_t>(count * 2, 16)), 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<std::string_view> barcode = records_->versions[i].barcode(records_->texts);
        if (barcode) {
            std::uint32_t& slot = slots_[slotOf(*barcode)];
            if (slot == 0) {
                slot = static_cast<std::uint32_t>(i + 1);  // the first of a barcode listed twice
            }
        }
    }
}

// The slot holding `barcode`, or the empty one where it would go.
std::size_t ProductList::slotOf(std::string_view barcode) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(barcode)&mask;; at = (at + 1) & mask) {
        const std::uint32_t held = slots_[at];
        if (held == 0 || records_->versions[held - 1].barcode(records_->texts) == barcode) {
            return at;
        }
    }
}

std::optional<std::size_t> ProductList::indexOf(std::string_view barcode) const {
    const std::uint32_t held = slots_[slotOf(barcode)];
    if (held == 0) {
        return std::nullopt;
    }
    return held - 1;
}

ProductOffer ProductList::offerFor(std::size_t index, const ProductOffer& held) const {
    if (records_->offerFields.empty()) {
        return held;
    }
    const ProductOffer listed =
        records_->offers.find(static_cast<std::uint32_t>(index)).value_or(ProductOffer{});
    ProductOffer offer = held;
    for (const OfferFieldDescription& described : records_->offerFields) {
        switch (described.field) {
            case OfferField::PromotionalPrice:
                offer.promotionalPrice = listed.promotionalPrice;
                break;
            case OfferField::PromotionStart:
                offer.promotionStart = listed.promotionStart;
                break;
            case OfferField::PromotionEnd:
                offer.promotionEnd = listed.promotionEnd;
                break;
            case OfferField::Unit:
                offer.unit = listed.unit;
                break;
            case OfferField::Quantity:
                offer.quantity = listed.quantity;
                break;
            case OfferField::SoldByWeight:
                offer.soldByWeight = listed.soldByWeight;
                break;
        }
    }
    return offer;
}

}  // namespace consulta::catalogue

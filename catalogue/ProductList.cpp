#include "catalogue/ProductList.h"

#include <algorithm>
#include <array>
#include <bit>
#include <functional>

namespace consulta::catalogue {

ProductList::ProductList(ProductData records, ListKind kind)
    : records_(std::make_unique<ProductData>(std::move(records))), kind_(kind) {
    const std::size_t count = records_->versions.size();
    slots_.assign(std::bit_ceil(std::max<std::size_t>(count * 2, 16)), 0);
    // The slots are far larger than the caches at a million records: each record's slot is
    // asked of memory kAhead records before it is filled, so that it is there by then.
    constexpr std::size_t kAhead = 16;
    std::array<std::size_t, kAhead> hashes{};
    auto fetch = [this, &hashes](std::size_t i) {
        const std::optional<std::string_view> barcode = records_->versions[i].barcode(records_->texts);
        hashes[i % kAhead] = barcode ? hashOf(*barcode) : 0;
        __builtin_prefetch(&slots_[hashes[i % kAhead] & (slots_.size() - 1)]);
    };
    for (std::size_t i = 0; i < std::min(count, kAhead); ++i) {
        fetch(i);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t hash = hashes[i % kAhead];
        if (i + kAhead < count) {
            fetch(i + kAhead);
        }
        const std::optional<std::string_view> barcode = records_->versions[i].barcode(records_->texts);
        if (barcode) {
            std::uint32_t& slot = slots_[slotOf(*barcode, hash)];
            if (slot == 0) {
                slot = static_cast<std::uint32_t>(i + 1);  // the first of a barcode listed twice
            }
        }
    }
}

std::size_t ProductList::hashOf(std::string_view barcode) {
    return std::hash<std::string_view>{}(barcode);
}

// The slot holding `barcode` (of hash `hash`), or the empty one where it would go.
std::size_t ProductList::slotOf(std::string_view barcode, std::size_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t held = slots_[at];
        if (held == 0 || records_->versions[held - 1].barcode(records_->texts) == barcode) {
            return at;
        }
    }
}

std::optional<std::size_t> ProductList::indexOf(std::string_view barcode) const {
    const std::uint32_t held = slots_[slotOf(barcode, hashOf(barcode))];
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

#include "BarcodeColumn.h"

#include <cstring>

namespace consulta::catalogue {

namespace {

constexpr std::size_t kInline = 15;
// First byte of a slot: the length of a short text, or one of these.
constexpr unsigned char kLongTag = 0xFE;
// A blank barcode has a tag no text produces, so it never equals any key.
constexpr unsigned char kBlankTag = 0xFF;

BarcodeColumn::Slot pack(unsigned char tag, std::string_view bytes) {
    unsigned char raw[16] = {};
    raw[0] = tag;
    if (!bytes.empty()) {  // an empty view may carry a null pointer, which memcpy must not see
        std::memcpy(raw + 1, bytes.data(), bytes.size() < kInline ? bytes.size() : kInline);
    }
    BarcodeColumn::Slot slot;
    std::memcpy(&slot.lo, raw, 8);
    std::memcpy(&slot.hi, raw + 8, 8);
    return slot;
}

}  // namespace

BarcodeColumn::Slot BarcodeColumn::slotOf(std::string_view barcode) {
    const auto tag = barcode.size() <= kInline ? static_cast<unsigned char>(barcode.size()) : kLongTag;
    return pack(tag, barcode);
}

BarcodeColumn::Slot BarcodeColumn::slotOf(std::optional<std::string_view> barcode) {
    return barcode ? slotOf(*barcode) : pack(kBlankTag, {});
}

bool BarcodeColumn::isLong(const Slot& slot) {
    return static_cast<unsigned char>(slot.lo & 0xFF) == kLongTag;
}

void BarcodeColumn::insert(std::size_t at, const Slot& slot) {
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(at), slot);
}

void BarcodeColumn::erase(std::size_t at) {
    slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(at));
}

std::optional<std::size_t> BarcodeColumn::scan(const Slot& key, std::size_t from) const {
    const Slot* slots = slots_.data();
    const std::size_t n = slots_.size();
    const std::uint64_t lo = key.lo;
    const std::uint64_t hi = key.hi;
    for (std::size_t i = from; i < n; ++i) {
        // Bitwise and/or instead of && keeps the loop free of a second branch per record.
        if (((slots[i].lo ^ lo) | (slots[i].hi ^ hi)) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace consulta::catalogue

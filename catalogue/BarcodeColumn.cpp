#include "catalogue/BarcodeColumn.h"

#include "catalogue/SortedErase.h"

#include <bit>
#include <cstring>
#include <utility>

namespace consulta::catalogue {

namespace {

constexpr std::size_t kInline = 15;
// First byte of a slot: the length of a short text, or one of these.
constexpr unsigned char kLongTag = 0xFE;
// A blank barcode has a tag no text produces, so it never equals any key.
constexpr unsigned char kBlankTag = 0xFF;

std::uint64_t loadWord(const unsigned char* at, std::size_t size) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, size);
    return word;
}

// The first `n` (at most 15) bytes of `text` as a little-endian number of 16 bytes, zero
// padded, in two words; read with overlapping loads of whole words, never past the text.
std::pair<std::uint64_t, std::uint64_t> leadingBytes(const unsigned char* text, std::size_t n) {
    if (n >= 8) {
        const std::uint64_t tail = loadWord(text + n - 8, 8);  // bytes n-8 .. n-1
        return {loadWord(text, 8), n == 8 ? 0 : tail >> (8 * (16 - n))};
    }
    if (n >= 4) {
        return {loadWord(text, 4) | (loadWord(text + n - 4, 4) << (8 * (n - 4))), 0};
    }
    if (n == 0) {
        return {0, 0};
    }
    const std::uint64_t word = std::uint64_t{text[0]} | (std::uint64_t{text[n / 2]} << (8 * (n / 2))) |
                               (std::uint64_t{text[n - 1]} << (8 * (n - 1)));
    return {word, 0};
}

// The tag in the low byte of `lo`, then the text's first bytes, zero padded. Built in registers:
// bytes copied to a buffer and read back as words stall the load on every record.
BarcodeColumn::Slot pack(unsigned char tag, std::string_view bytes) {
    const std::size_t n = bytes.size() < kInline ? bytes.size() : kInline;
    const auto* text = reinterpret_cast<const unsigned char*>(bytes.data());
    BarcodeColumn::Slot slot;
    if constexpr (std::endian::native == std::endian::little) {
        const auto [low, high] = leadingBytes(text, n);
        slot.lo = tag | (low << 8);
        slot.hi = (low >> 56) | (high << 8);
        return slot;
    }
    slot.lo = tag;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = i + 1;  // the byte of the slot it goes to
        std::uint64_t& word = at < 8 ? slot.lo : slot.hi;
        word |= static_cast<std::uint64_t>(text[i]) << (8 * (at % 8));
    }
    return slot;
}

}  // namespace

BarcodeColumn::Slot BarcodeColumn::slotOf(std::string_view barcode) {
    const auto tag = barcode.size() <= kInline ? static_cast<unsigned char>(barcode.size()) : kLongTag;
    return pack(tag, barcode);
}

BarcodeColumn::Slot BarcodeColumn::blankSlot() {
    return pack(kBlankTag, {});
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

void BarcodeColumn::eraseSorted(std::span<const std::size_t> positions) {
    catalogue::eraseSorted(slots_, positions);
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

std::vector<std::uint32_t> BarcodeColumn::shortPositions(std::size_t length) const {
    std::vector<std::uint32_t> positions;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        // The low byte is the length of a short text; long and blank tags are above 15.
        if ((slots_[i].lo & 0xFF) <= length) {
            positions.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return positions;
}

}  // namespace consulta::catalogue

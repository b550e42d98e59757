// The barcodes of the records in table order, laid out for the find's linear scan: one
// 16-byte slot per record in a contiguous array, so a scan reads memory front to back and
// compares each record with two word comparisons. Private to the product table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::catalogue {

class BarcodeColumn {
public:
    // A barcode in slot form. Up to 15 bytes the slot holds the whole text (length first,
    // zero padded), so equal slots mean equal texts; a longer text keeps its first 15 bytes
    // and the scan confirms it against the full text.
    struct Slot {
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        bool operator==(const Slot&) const = default;
    };

    // Inline, so that a caller's optional is never passed through memory only to be tested.
    static Slot slotOf(const std::optional<std::string_view>& barcode) {
        return barcode ? slotOf(*barcode) : blankSlot();
    }
    static Slot slotOf(std::string_view barcode);
    static Slot blankSlot();
    static bool isLong(const Slot& slot);

    std::size_t size() const { return slots_.size(); }
    void clear() { slots_.clear(); }
    void reserve(std::size_t n) { slots_.reserve(n); }
    void push_back(const Slot& slot) { slots_.push_back(slot); }
    void insert(std::size_t at, const Slot& slot);
    void erase(std::size_t at);
    // Removes the slots at `positions` (ascending, no repeats) in one pass.
    void eraseSorted(std::span<const std::size_t> positions);
    void set(std::size_t at, const Slot& slot) { slots_[at] = slot; }

    // First position whose slot equals `key`, from `from` on; nullopt when none. For long
    // keys the caller confirms the whole text and continues after a false match.
    std::optional<std::size_t> scan(const Slot& key, std::size_t from = 0) const;
    // The positions, in order, of the texts of at most `length` bytes (4 to 15): the few a
    // shop files its weighed items under, which label lookups search.
    std::vector<std::uint32_t> shortPositions(std::size_t length) const;
    const Slot& at(std::size_t position) const { return slots_[position]; }

private:
    std::vector<Slot> slots_;
};

}  // namespace consulta::catalogue

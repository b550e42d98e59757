// A list of products from the shop's system, ready to be compared with the table: its records
// and an index of their barcodes. Built where the list is read (a worker thread), then handed
// whole to the thread that owns the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "catalogue/ProductData.h"

namespace consulta::catalogue {

// A change list changes or adds the products it names; a whole list is what the table becomes.
enum class ListKind { Changes, Whole };

class ProductList {
public:
    // `records`: current versions with distinct, non-blank barcodes (as the CSV reader gives).
    ProductList(ProductData records, ListKind kind);

    ListKind kind() const { return kind_; }
    std::size_t size() const { return records_->versions.size(); }
    VersionValues record(std::size_t index) const { return records_->version(index); }
    // The offer a table's record gets from the list's record: `held` with the fields the list
    // has columns for replaced by the list's (blank cells clear them).
    ProductOffer offerFor(std::size_t index, const ProductOffer& held) const;
    std::optional<std::size_t> indexOf(std::string_view barcode) const;

private:
    static std::size_t hashOf(std::string_view barcode);
    std::size_t slotOf(std::string_view barcode, std::size_t hash) const;

    // Held apart so that its texts stay where they are when the list moves.
    std::unique_ptr<ProductData> records_;
    // Open addressing over a power of two at least twice the records: each slot holds a
    // record's index + 1, or 0. Four bytes a slot, no block per record.
    std::vector<std::uint32_t> slots_;
    ListKind kind_;
};

}  // namespace consulta::catalogue

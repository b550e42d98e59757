// Brings a list from the shop's system into the open table on the thread that owns it, a slice
// at a time: first compares every record with the list (nothing changes), then checks the
// guards, then applies the changes as posts and deletes. No slice runs longer than its budget,
// so terminals keep being answered between slices. Unchanged records are compared in place and
// never get a new version.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "catalogue/ProductList.h"
#include "catalogue/ProductTable.h"

namespace consulta::catalogue {

class ListImport {
public:
    // A whole list that would delete more than this share of the table's products is refused.
    static constexpr unsigned kDefaultMaxDeletedPercent = 50;

    struct Counts {
        std::size_t listed = 0;
        std::size_t inserted = 0;
        std::size_t updated = 0;
        std::size_t deleted = 0;
    };

    enum class Progress { Working, Done, Refused };

    // Why a whole list was refused, as numbers: the import folder's texts say it.
    struct Refusal {
        enum class Kind { None, EmptyList, TooManyDeletions };
        Kind kind = Kind::None;
        std::size_t deletions = 0;
        std::size_t tableRows = 0;
        unsigned maxDeletedPercent = 0;

        bool operator==(const Refusal&) const = default;
    };

    // The table's change listener hears every change as made by `source` (the list's name).
    ListImport(ProductTable& table, ProductList list, std::u16string source, unsigned maxDeletedPercent);

    // Works until done, refused or `budget` is spent; the comparison's end and the making of
    // room for the changes end a step too, so no step does them on top of other work. The
    // table must be in browse: the
    // caller waits while the operator edits. A change to the table by anyone else between
    // two steps makes the comparison start again, so nothing is applied from a stale one.
    Progress step(std::chrono::steady_clock::duration budget);

    // Why it was refused; Kind::None while it is not.
    const Refusal& refusal() const { return refusal_; }
    const Counts& counts() const { return counts_; }

private:
    enum class Phase { Compare, Check, Update, Delete, Insert, Done };

    void restartComparison();
    bool compareSome(std::size_t count);
    void compareRow(std::size_t row);
    void finishComparison();
    bool checkGuards();
    void refuseTruncated();
    bool updateSome(std::size_t count);
    bool deleteSome();
    bool insertSome();
    bool runPhase(std::size_t count);

    ProductTable& table_;
    ProductList list_;
    std::u16string source_;
    unsigned maxDeletedPercent_;

    Phase phase_ = Phase::Compare;
    bool checked_ = false;               // the guards passed once; a comparison made again is not refused
    std::uint64_t expectedChanges_ = 0;  // the table's change counter as this import left it
    std::size_t cursor_ = 0;             // the next row to compare, or change to apply
    std::vector<bool> listed_;           // list records found in the table
    std::vector<std::pair<std::size_t, std::uint32_t>> updates_;  // row, list record
    std::vector<std::size_t> deletions_;                          // rows, ascending
    std::vector<std::uint32_t> insertions_;                       // list records
    std::size_t deletedSoFar_ = 0;
    Refusal refusal_;
    Counts counts_;
};

}  // namespace consulta::catalogue

#include "catalogue/ListImport.h"

#include <algorithm>

namespace consulta::catalogue {

namespace {

// Work done between two looks at the clock: small enough that a look comes well inside a
// slice's budget, large enough that the clock costs nothing.
constexpr std::size_t kRowsPerLook = 2048;
constexpr std::size_t kChangesPerLook = 64;
// Deletions and insertions go in batches, each one notice to the views.
constexpr std::size_t kBatch = 16384;

// Barcodes are left out because the rows were already paired by them.
bool sameValues(const VersionValues& a, const VersionValues& b) {
    return a.description == b.description && a.price == b.price;
}

}  // namespace

ListImport::ListImport(ProductTable& table, ProductList list, std::u16string source,
                       unsigned maxDeletedPercent)
    : table_(table),
      list_(std::move(list)),
      source_(std::move(source)),
      maxDeletedPercent_(maxDeletedPercent) {
    counts_.listed = list_.size();
    restartComparison();
}

// The counts and the passed check are kept: changes already applied stay in the table, and the new
// comparison finds only what is still different.
void ListImport::restartComparison() {
    phase_ = Phase::Compare;
    cursor_ = 0;
    listed_.assign(list_.size(), false);
    updates_.clear();
    deletions_.clear();
    insertions_.clear();
    deletedSoFar_ = 0;
    expectedChanges_ = table_.changeCount();
}

ListImport::Progress ListImport::step(std::chrono::steady_clock::duration budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    if (table_.state() != TableState::Browse) {
        return Progress::Working;  // the caller should not have asked: nothing to do until browse
    }
    if (table_.changeCount() != expectedChanges_ && phase_ != Phase::Done) {
        restartComparison();
    }
    // Its changes are told as the list's; whatever happens between two steps is the operator's.
    table_.setChangeAuthor(source_);
    struct AuthorBack {
        ProductTable& table;
        ~AuthorBack() { table.setChangeAuthor(std::u16string(kOperatorAuthor)); }
    } authorBack{table_};
    while (phase_ != Phase::Done) {
        const bool more = runPhase(phase_ == Phase::Compare ? kRowsPerLook : kChangesPerLook);
        if (refusal_.kind != Refusal::Kind::None) {
            return Progress::Refused;
        }
        if (!more) {
            const bool prepared = phase_ == Phase::Compare || phase_ == Phase::Check;
            phase_ = static_cast<Phase>(static_cast<int>(phase_) + 1);
            cursor_ = 0;
            if (prepared) {
                break;  // the room for the changes is made in a slice of its own
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    expectedChanges_ = table_.changeCount();
    return phase_ == Phase::Done ? Progress::Done : Progress::Working;
}

// True while the phase has more to do.
bool ListImport::runPhase(std::size_t count) {
    switch (phase_) {
        case Phase::Compare:
            return compareSome(count);
        case Phase::Check:
            return checkGuards();
        case Phase::Update:
            return updateSome(count);
        case Phase::Delete:
            return deleteSome();
        case Phase::Insert:
            return insertSome();
        case Phase::Done:
            break;
    }
    return false;
}

bool ListImport::compareSome(std::size_t count) {
    const std::size_t end = std::min(table_.rowCount(), cursor_ + count);
    for (; cursor_ < end; ++cursor_) {
        compareRow(cursor_);
    }
    if (cursor_ < table_.rowCount()) {
        return true;
    }
    finishComparison();
    return false;
}

void ListImport::compareRow(std::size_t row) {
    const VersionValues values = table_.recordValues(row);
    const std::optional<std::size_t> index = values.barcode ? list_.indexOf(*values.barcode) : std::nullopt;
    const bool whole = list_.kind() == ListKind::Whole;
    if (!index) {
        if (whole) {
            deletions_.push_back(row);
        }
        return;
    }
    // A barcode the table holds twice: a whole list keeps the first, the one terminals find.
    if (listed_[*index] && whole) {
        deletions_.push_back(row);
        return;
    }
    listed_[*index] = true;
    const ProductOffer held = table_.offerOf(row).value_or(ProductOffer{});
    if (!sameValues(values, list_.record(*index)) || list_.offerFor(*index, held) != held) {
        updates_.emplace_back(row, static_cast<std::uint32_t>(*index));
    }
}

void ListImport::finishComparison() {
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        if (!listed_[i]) {
            insertions_.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

bool ListImport::checkGuards() {
    if (!checked_ && list_.kind() == ListKind::Whole) {
        refuseTruncated();
    }
    checked_ = true;
    if (refusal_.kind == Refusal::Kind::None) {
        table_.reserveChanges(updates_.size() + insertions_.size() + deletions_.size());
    }
    return false;
}

void ListImport::refuseTruncated() {
    const std::size_t rows = table_.rowCount();
    if (list_.size() == 0) {
        refusal_ = {Refusal::Kind::EmptyList, rows, rows, maxDeletedPercent_};
    } else if (deletions_.size() * 100 > static_cast<std::size_t>(maxDeletedPercent_) * rows) {
        refusal_ = {Refusal::Kind::TooManyDeletions, deletions_.size(), rows, maxDeletedPercent_};
    }
}

bool ListImport::updateSome(std::size_t count) {
    const std::size_t end = std::min(updates_.size(), cursor_ + count);
    for (; cursor_ < end; ++cursor_) {
        const auto [row, index] = updates_[cursor_];
        const ProductOffer offer = list_.offerFor(index, table_.offerOf(row).value_or(ProductOffer{}));
        table_.replaceRecord(row, list_.record(index), &offer);
        ++counts_.updated;
    }
    return cursor_ < updates_.size();
}

bool ListImport::deleteSome() {
    const std::size_t end = std::min(deletions_.size(), cursor_ + kBatch);
    // Rows counted before any deletion; those deleted before them are all above them.
    std::vector<std::size_t> rows;
    rows.reserve(end - cursor_);
    for (; cursor_ < end; ++cursor_) {
        // The comparison walks the table downwards, so deletions_ is ascending and each batch
        // already removed lies above the rows left. After a first batch of 16384, the row noted as
        // 20000 is now 3616.
        rows.push_back(deletions_[cursor_] - deletedSoFar_);
    }
    table_.removeRows(rows);
    deletedSoFar_ += rows.size();
    counts_.deleted += rows.size();
    return cursor_ < deletions_.size();
}

bool ListImport::insertSome() {
    const std::size_t end = std::min(insertions_.size(), cursor_ + kBatch);
    std::vector<VersionValues> records;
    std::vector<ProductOffer> offers;
    records.reserve(end - cursor_);
    for (; cursor_ < end; ++cursor_) {
        records.push_back(list_.record(insertions_[cursor_]));
        offers.push_back(list_.offerFor(insertions_[cursor_], ProductOffer{}));
    }
    table_.appendRecords(records, offers);
    counts_.inserted += records.size();
    return cursor_ < insertions_.size();
}

}  // namespace consulta::catalogue

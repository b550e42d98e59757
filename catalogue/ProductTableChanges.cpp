// How the product table stores a change: the one path of each kind (insert, update, delete)
// that the operator's posts and the lists both take, each ending in the change log, the change
// counter, the stored-change sink and the change listener. Apart from the cursor and the views,
// which stay in ProductTable.cpp.
#include <algorithm>

#include "catalogue/BarcodeColumn.h"
#include "catalogue/CodePage.h"
#include "catalogue/NumberText.h"
#include "catalogue/ProductTable.h"
#include "catalogue/SortedErase.h"

namespace consulta::catalogue {

std::uint32_t ProductTable::appendValues(const VersionValues& values,
                                         std::optional<std::uint32_t> replacedIndex) {
    stored_.append(values);
    const auto index = static_cast<std::uint32_t>(stored_.versions.size() - 1);
    if (replacedIndex && !stored_.offers.empty()) {
        if (const std::optional<ProductOffer> offer = stored_.offers.find(*replacedIndex)) {
            stored_.offers.set(index, *offer);
        }
    }
    const std::size_t count = stored_.extraFields.size();
    if (count != 0) {
        std::vector<std::optional<std::string>>& values = stored_.extraValues;
        const std::size_t at = values.size();
        values.resize(at + count);
        if (replacedIndex) {
            std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(*replacedIndex * count), count,
                        values.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    return static_cast<std::uint32_t>(stored_.versions.size() - 1);
}

// The one path of an insert, the operator's and a list's: a new version marked inserted at
// `position` in `order_`, its change-log entry, the columns, the counter and the listeners.
void ProductTable::insertStored(std::size_t position, VersionValues values, RecordId id,
                                const ProductOffer* offer) {
    values.rowState = rowstate::kInserted;
    const BarcodeColumn::Slot slot = BarcodeColumn::slotOf(values.barcode);
    const std::uint32_t index = appendValues(values, std::nullopt);
    if (offer != nullptr) {
        stored_.offers.set(index, *offer);
    }
    const auto at = static_cast<std::ptrdiff_t>(position);
    order_.insert(order_.begin() + at, index);
    barcodes_.insert(position, slot);
    ids_.insert(ids_.begin() + at, id);
    recordChange({recordNumberOf(index), 0, changekind::kInsert});
    tellChange(ProductChangeKind::Inserted, std::nullopt, index);
}

// The one path of an update: the stored record at `row` (a position in `order_`, in browse or
// edit) gets a new version, which keeps its row and its identity, and its offer unless another
// is given.
void ProductTable::replaceStored(std::size_t row, VersionValues values, const ProductOffer* offer) {
    const std::uint32_t oldIndex = order_[row];
    ProductVersion& old = stored_.versions[oldIndex];
    values.rowState = static_cast<std::uint8_t>(rowstate::kModified | (old.rowState() & rowstate::kInserted));
    old.setRowState(old.rowState() | rowstate::kSuperseded);
    const BarcodeColumn::Slot slot = BarcodeColumn::slotOf(values.barcode);
    const std::uint32_t index = appendValues(values, oldIndex);
    if (offer != nullptr) {
        stored_.offers.set(index, *offer);
    }
    order_[row] = index;
    barcodes_.set(row, slot);
    recordChange({recordNumberOf(index), recordNumberOf(oldIndex), changekind::kModification});
    tellChange(ProductChangeKind::Modified, oldIndex, index);
}

// The one path of a delete, the operator's and a list's: each record at `positions` (in
// `order_`, ascending, no repeats) marked deleted with its change-log entry, the counter and
// the listeners, then gone from the columns in one pass.
void ProductTable::eraseStored(std::span<const std::size_t> positions) {
    for (const std::size_t position : positions) {
        const std::uint32_t version = order_[position];
        ProductVersion& deleted = stored_.versions[version];
        deleted.setRowState(deleted.rowState() | rowstate::kDeleted);
        recordChange({recordNumberOf(version), 0, changekind::kDeletion});
        tellChange(ProductChangeKind::Deleted, version, std::nullopt);
    }
    eraseSorted(order_, positions);
    eraseSorted(ids_, positions);
    barcodes_.eraseSorted(positions);
}

// Every stored change passes here once: the change log, the counter, and the sink that keeps
// the change durable, told before any view or listener hears of it.
void ProductTable::recordChange(const ChangeLogEntry& entry) {
    stored_.changeLog.push_back(entry);
    ++changes_;
    if (storedChangeSink_ != nullptr) {
        storedChangeSink_->changeStored(stored_, entry, changeAuthor_);
    }
}

ProductVersionTexts ProductTable::textsOf(std::uint32_t index) const {
    const VersionValues values = stored_.version(index);
    return {values.barcode ? codepage::toUtf16(*values.barcode) : std::u16string(),
            values.description ? codepage::toUtf16(*values.description) : std::u16string(),
            values.price ? numbertext::general(*values.price, settings_.decimalSymbol) : std::u16string()};
}

// Only built when someone listens: the table pays nothing otherwise.
void ProductTable::tellChange(ProductChangeKind kind, std::optional<std::uint32_t> beforeIndex,
                              std::optional<std::uint32_t> afterIndex) const {
    if (changeListener_ == nullptr) {
        return;
    }
    ProductChange change{kind, std::nullopt, std::nullopt, changeAuthor_};
    if (beforeIndex) {
        change.before = textsOf(*beforeIndex);
    }
    if (afterIndex) {
        change.after = textsOf(*afterIndex);
    }
    changeListener_->productChanged(change);
}

void ProductTable::setChangeListener(ProductChangeListener* listener) {
    changeListener_ = listener;
}

void ProductTable::setStoredChangeSink(StoredChangeSink* sink) {
    storedChangeSink_ = sink;
}

void ProductTable::setChangeAuthor(std::u16string author) {
    changeAuthor_ = std::move(author);
}

void ProductTable::reserveChanges(std::size_t changes) {
    stored_.versions.reserve(stored_.versions.size() + changes);
    stored_.changeLog.reserve(stored_.changeLog.size() + changes);
}

}  // namespace consulta::catalogue

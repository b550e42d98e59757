#include "catalogue/ProductTable.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "catalogue/BarcodeColumn.h"
#include "catalogue/CodePage.h"
#include "catalogue/Errors.h"
#include "catalogue/NumberText.h"
#include "common/Utf8.h"

namespace consulta::catalogue {

namespace {

[[noreturn]] void fail(std::string_view what) {
    throw DatabaseError(std::string(ProductTable::kName) + ": " + std::string(what));
}

std::string cutAndTrim(std::u16string_view text, std::size_t editSize) {
    // Converted first so that a surrogate pair counts as the one character it becomes.
    std::string bytes = codepage::fromUtf16(text);
    // The cut comes before the trim, so spaces uncovered by the cut go too: with a size of 4, "AB
    // CD" becomes "AB  " and then "AB". Text of spaces alone becomes an empty string.
    if (bytes.size() > editSize) {
        bytes.resize(editSize);
    }
    const std::size_t end = bytes.find_last_not_of(' ');
    bytes.resize(end == std::string::npos ? 0 : end + 1);
    return bytes;
}

// A pasted text may carry C0 controls the product file cannot hold (TAB, CR and LF it
// writes as references): refused, naming the character by its code ("#0").
void refuseControls(ProductField field, std::u16string_view text) {
    if (field == ProductField::Price) {
        return;
    }
    for (const char16_t c : text) {
        if (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') {
            throw common::ConversionError(std::string("Field '") +
                                          (field == ProductField::Barcode ? "BarCode" : "Produto") +
                                          "' cannot hold the control character #" + std::to_string(int(c)));
        }
    }
}

}  // namespace

// Reports one cursorChanged when an operation changed the current row, state or marks.
class ProductTable::CursorWatch {
public:
    // The state is taken here, so an operation declares its watch before it changes anything.
    explicit CursorWatch(ProductTable& table) : table_(table), before_(table.cursorState()) {}
    // Runs on every way out of the operation, an exception included. An exception leaving
    // cursorChanged would end the program, since a destructor may not throw.
    ~CursorWatch() {
        if (forced_ || table_.cursorState() != before_) {
            table_.notify([](ProductTableObserver& o) { o.cursorChanged(); });
        }
    }
    CursorWatch(const CursorWatch&) = delete;
    CursorWatch& operator=(const CursorWatch&) = delete;
    // The current record changed although its row number did not.
    void force() { forced_ = true; }

private:
    ProductTable& table_;
    bool forced_ = false;
    CursorState before_;
};

ProductTable::ProductTable(RegionalSettings settings) : settings_(std::move(settings)) {}

// --- Notifications ----------------------------------------------------------------------------

template <typename Notice>
void ProductTable::notify(Notice&& notice) {
    // A copy, so an observer may add or remove observers while it is told.
    const auto snapshot = observers_;
    // An observer removed during the round is still told in it, so it must stay alive until the
    // round ends; one added is told from the next notice on.
    for (ProductTableObserver* o : snapshot) {
        notice(*o);
    }
}

ProductTable::CursorState ProductTable::cursorState() const {
    // The row is nullopt while there are no rows, so the first record of an empty table counts as
    // a cursor change although current_ stays 0.
    return {currentRow(), state_, bof_, eof_};
}

void ProductTable::requireOpen() const {
    if (state_ == TableState::Inactive) {
        fail("Cannot perform this operation on a closed dataset");
    }
}

// --- Rows -------------------------------------------------------------------------------------

// The index of a row's stored version, or nullopt for the pending record's row.
std::optional<std::uint32_t> ProductTable::storedIndexOf(std::size_t row) const {
    // rowCount() is 0 on a closed table, so this check also refuses any row of one. Past it, a
    // state other than Browse means an edit or an insert.
    if (row >= rowCount()) {
        fail("Row index out of range");
    }
    if (state_ != TableState::Browse && row == current_) {
        return std::nullopt;
    }
    return order_[positionOfRow(row)];
}

// Rows and positions in `order_` differ while a record is being inserted: its row pushes the
// stored records from it on down by one.
std::size_t ProductTable::rowOfPosition(std::size_t position) const {
    // With an insert at row 2, positions 0 and 1 are rows 0 and 1, and position 2 is row 3.
    return state_ == TableState::Insert && position >= current_ ? position + 1 : position;
}
std::size_t ProductTable::positionOfRow(std::size_t row) const {
    // The way back: with an insert at row 2, row 3 is position 2. Row 2 itself is the pending
    // record and has no position, so callers deal with it beforehand.
    return state_ == TableState::Insert && row > current_ ? row - 1 : row;
}

std::optional<std::size_t> ProductTable::positionOf(RecordId id) const {
    // Ids are handed out in rising order, but an insert may put a new one in the middle, so the
    // column is not sorted and is searched from the front.
    const auto at = std::find(ids_.begin(), ids_.end(), id);
    if (at == ids_.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - ids_.begin());
}

// A row's values; the texts last until the table next changes.
VersionValues ProductTable::rowValues(std::size_t row) const {
    const std::optional<std::uint32_t> index = storedIndexOf(row);
    return index ? stored_.version(*index)
                 : VersionValues{0, pending_.barcode, pending_.description, pending_.price};
}

std::optional<double> ProductTable::rowPrice(std::size_t row) const {
    const std::optional<std::uint32_t> index = storedIndexOf(row);
    return index ? stored_.versions[*index].price() : pending_.price;
}

RecordId ProductTable::takeId() {
    // Neither open() nor close() sets the counter back, and a cancelled insert uses its id up. An
    // id kept from an earlier opening therefore never names a different record.
    if (nextId_ == std::numeric_limits<RecordId>::max()) {
        fail("No record identity left for this run");
    }
    return nextId_++;
}

void ProductTable::clearMarks() {
    // On a table with records both marks go off; on an empty one both are set, since the cursor is
    // at its beginning and its end at once.
    const bool empty = order_.empty();
    bof_ = empty;
    eof_ = empty;
}

// --- The pending record -----------------------------------------------------------------------

void ProductTable::runFlush() {
    // A hook that itself posts or moves must not be asked again from inside itself.
    if (isEditing() && flush_ && !flushing_) {
        flushing_ = true;
        try {
            // The hook may post or cancel the edit itself, so callers look at isEditing() again
            // afterwards.
            flush_();
        } catch (...) {
            // Without this, one failing hook would keep the flag set and never be asked again. The
            // exception goes on to the caller and stops the move or post, with the edit still
            // pending.
            flushing_ = false;
            throw;
        }
        flushing_ = false;
    }
}

// Ends a pending edit the way a move or a find does. Answers whether a pending insert's row
// went away, so a caller holding a row number below it can correct it.
bool ProductTable::endPending() {
    runFlush();
    if (!isEditing()) {
        return false;
    }
    // A changed record is stored and its row stays, so row numbers below it hold. An untouched one
    // is dropped, which for an insert takes its row away.
    if (modified_) {
        postPending();
        return false;
    }
    const bool rowGone = state_ == TableState::Insert;
    cancelPending();
    return rowGone;
}

// Stores the pending record as a new version and answers its index. It keeps the extra
// fields' values and the offer of the version it replaces, if any; a new record has none.
std::uint32_t ProductTable::appendVersion(std::uint8_t rowState, std::optional<std::uint32_t> replacedIndex) {
    return appendValues({rowState, pending_.barcode, pending_.description, pending_.price}, replacedIndex);
}

void ProductTable::postInsert() {
    insertStored(current_, {0, pending_.barcode, pending_.description, pending_.price}, pendingId_);
}

void ProductTable::postEdit() {
    // The row state 0 is a filler; replaceStored() works out the real one.
    replaceStored(current_, {0, pending_.barcode, pending_.description, pending_.price});
}

void ProductTable::postPending() {
    const std::size_t row = current_;
    if (state_ == TableState::Insert) {
        postInsert();
    } else {
        postEdit();
    }
    pending_ = {};
    pendingId_ = 0;
    modified_ = false;
    state_ = TableState::Browse;
    clearMarks();
    notify([row](ProductTableObserver& o) { o.rowChanged(row); });
}

void ProductTable::cancelPending() {
    const std::size_t row = current_;
    const bool wasInsert = state_ == TableState::Insert;
    const bool showedChanges = modified_;
    if (wasInsert) {
        // Sent while the state is still Insert, so the row still counts in rowCount() and can be
        // read; rowRemoved follows once it is gone.
        notify([row](ProductTableObserver& o) { o.rowAboutToBeRemoved(row); });
    }
    pending_ = {};
    pendingId_ = 0;
    modified_ = false;
    state_ = TableState::Browse;
    if (wasInsert) {
        // Back to the record that was current before the insert. Nothing was added to the order,
        // so its position still holds.
        current_ = currentBeforeInsert_.value_or(0);
        currentBeforeInsert_.reset();
        notify([row](ProductTableObserver& o) { o.rowRemoved(row); });
    } else if (showedChanges) {
        notify([row](ProductTableObserver& o) { o.rowChanged(row); });
    }
    clearMarks();
}

void ProductTable::beginInsert(std::size_t row, std::optional<std::size_t> before) {
    // `row` may equal the number of records, for an insert at the end. `before` is the position a
    // cancel returns to.
    notify([row](ProductTableObserver& o) { o.rowAboutToBeInserted(row); });
    pending_ = {};
    pendingId_ = takeId();
    modified_ = false;
    currentBeforeInsert_ = before;
    // The state and current_ alone make the new row: rowCount() grows by one and the rows from
    // here down shift, while the order stays untouched until the post.
    state_ = TableState::Insert;
    current_ = row;
    notify([row](ProductTableObserver& o) { o.rowInserted(row); });
}

// --- Moving and deleting ----------------------------------------------------------------------

// Moves like a record navigator: a step that would leave the table stops at its end and sets
// that end's mark; a step towards an end whose mark is set does nothing.
void ProductTable::step(std::ptrdiff_t rows) {
    endPending();
    // Looked at after endPending(), since a posted insert may have given the table its first
    // record and ending an edit resets the marks.
    if (order_.empty() || rows == 0 || (rows > 0 && eof_) || (rows < 0 && bof_)) {
        return;
    }
    bof_ = false;
    eof_ = false;
    const auto last = static_cast<std::ptrdiff_t>(order_.size()) - 1;
    // With 10 records and the cursor on row 7, a step of 5 aims at 12, stops at 9 and sets eof_. A
    // step of 2 lands on 9 without the mark; the next step forward sets it.
    std::ptrdiff_t target = static_cast<std::ptrdiff_t>(current_) + rows;
    if (target > last) {
        target = last;
        eof_ = true;
    } else if (target < 0) {
        target = 0;
        bof_ = true;
    }
    current_ = static_cast<std::size_t>(target);
}

// Deletes the stored record at `row`. The current row stays on the record it stood on, or goes
// to the next one (the one before at the end) when that was the record deleted.
void ProductTable::deleteStored(std::size_t row) {
    const std::size_t index = positionOfRow(row);
    notify([row](ProductTableObserver& o) { o.rowAboutToBeRemoved(row); });
    const std::size_t positions[] = {index};
    eraseStored(positions);
    if (row < current_ || (current_ >= rowCount() && current_ > 0)) {
        --current_;
    }
    if (currentBeforeInsert_) {
        // The record to come back to after a cancel, or the one after it when it went.
        std::size_t& back = *currentBeforeInsert_;
        back -= index < back ? 1 : 0;
        back = order_.empty() ? 0 : std::min(back, order_.size() - 1);
    }
    clearMarks();
    notify([row](ProductTableObserver& o) { o.rowRemoved(row); });
}

// Answers a position in the order, which is a row number too as long as no insert is pending;
// find() sees to that. The key is in code-page bytes and is not trimmed.
std::optional<std::size_t> ProductTable::findRow(const std::string& key) const {
    const BarcodeColumn::Slot slot = BarcodeColumn::slotOf(std::string_view(key));
    // For a long barcode an equal slot is not yet proof, so the stored text is compared and the
    // scan goes on past a mismatch. A short one is settled by its slot.
    const bool isLong = BarcodeColumn::isLong(slot);
    for (std::size_t from = 0;;) {
        const std::optional<std::size_t> hit = barcodes_.scan(slot, from);
        if (!hit || !isLong || stored_.versions[order_[*hit]].barcode(stored_.texts) == key) {
            return hit;
        }
        from = *hit + 1;
    }
}

std::optional<std::uint32_t> ProductTable::versionOfBarcode(const std::string& key) const {
    if (!isOpen()) {
        return std::nullopt;
    }
    const std::optional<std::size_t> position = findRow(key);
    return position ? std::optional<std::uint32_t>(order_[*position]) : std::nullopt;
}

// --- The public operations --------------------------------------------------------------------

void ProductTable::open(ProductData data) {
    if (state_ != TableState::Inactive) {
        fail("Cannot perform this operation on an open dataset");
    }
    CursorWatch watch(*this);
    notify([](ProductTableObserver& o) { o.aboutToReset(); });
    stored_ = std::move(data);
    ++opened_;
    const std::vector<ProductVersion>& versions = stored_.versions;
    order_.clear();
    barcodes_.clear();
    ids_.clear();
    order_.reserve(versions.size());
    barcodes_.reserve(versions.size());
    ids_.reserve(versions.size());
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const ProductVersion& v = versions[i];
        if (isCurrent(v)) {
            order_.push_back(static_cast<std::uint32_t>(i));
            barcodes_.push_back(BarcodeColumn::slotOf(v.barcode(stored_.texts)));
            ids_.push_back(takeId());
        }
    }
    state_ = TableState::Browse;
    current_ = 0;
    bof_ = true;
    eof_ = order_.empty();
    changes_ = 0;
    pending_ = {};
    modified_ = false;
    notify([](ProductTableObserver& o) { o.reset(); });
}

void ProductTable::close() {
    if (state_ == TableState::Inactive) {
        return;
    }
    CursorWatch watch(*this);
    notify([](ProductTableObserver& o) { o.aboutToReset(); });
    // A pending edit is dropped without asking the flush hook. The stored versions and the change
    // count are left alone, so the table can still be saved after closing.
    pending_ = {};
    pendingId_ = 0;
    modified_ = false;
    currentBeforeInsert_.reset();
    state_ = TableState::Inactive;
    current_ = 0;
    bof_ = true;
    eof_ = true;
    notify([](ProductTableObserver& o) { o.reset(); });
}

const ProductData& ProductTable::storedData() const {
    return stored_;
}

TableState ProductTable::state() const {
    return state_;
}
bool ProductTable::isEditing() const {
    return state_ == TableState::Edit || state_ == TableState::Insert;
}
std::size_t ProductTable::rowCount() const {
    // The order keeps its entries after a close, so the state has to decide.
    if (state_ == TableState::Inactive) {
        return 0;
    }
    return order_.size() + (state_ == TableState::Insert ? 1 : 0);
}
std::optional<std::size_t> ProductTable::currentRow() const {
    if (rowCount() == 0) {
        return std::nullopt;
    }
    return current_;
}
bool ProductTable::bof() const {
    return bof_;
}
bool ProductTable::eof() const {
    return eof_;
}
std::optional<RecordId> ProductTable::currentRecordId() const {
    if (!currentRow()) {
        return std::nullopt;
    }
    // During an insert the id column has no entry for the pending row: the one at this place
    // belongs to the record pushed down, or lies past the end.
    return state_ == TableState::Insert ? pendingId_ : ids_[current_];
}
std::optional<std::size_t> ProductTable::rowOfRecord(RecordId id) const {
    if (state_ == TableState::Insert && id == pendingId_) {
        return current_;
    }
    // The ids outlast a close, so without the state check a closed table would still answer with
    // rows.
    const std::optional<std::size_t> position =
        state_ == TableState::Inactive ? std::nullopt : positionOf(id);
    if (!position) {
        return std::nullopt;
    }
    return rowOfPosition(*position);
}
std::uint64_t ProductTable::changeCount() const {
    return changes_;
}

void ProductTable::first() {
    requireOpen();
    CursorWatch watch(*this);
    // Comes before the order is looked at, because it may post the table's first record.
    endPending();
    current_ = 0;
    // With the mark set, a prior() right after this does nothing.
    bof_ = true;
    eof_ = order_.empty();
}

void ProductTable::last() {
    requireOpen();
    CursorWatch watch(*this);
    endPending();
    // A closing post may have added a record, so the last row is worked out after endPending().
    current_ = order_.empty() ? 0 : order_.size() - 1;
    bof_ = order_.empty();
    eof_ = true;
}

void ProductTable::prior() {
    moveBy(-1);
}
void ProductTable::next() {
    moveBy(1);
}

void ProductTable::moveBy(std::ptrdiff_t rows) {
    requireOpen();
    CursorWatch watch(*this);
    step(rows);
}

void ProductTable::moveTo(std::size_t row) {
    requireOpen();
    CursorWatch watch(*this);
    // Moving to the row being edited is no move, so the edit goes on.
    if (isEditing() && row == current_) {
        return;  // the pending record itself
    }
    // Kept because dropping an insert sets current_ back to the earlier record. With an insert at
    // row 2, a target of row 5 becomes 4 once the insert's row is gone.
    const std::size_t insertRow = current_;
    if (endPending() && row > insertRow) {
        --row;  // the pending insert's row went away above the target
    }
    // A row past the end stops at the last record and sets eof_, as any step does. A target that
    // is already current leaves the marks as they are.
    if (row != current_) {
        step(static_cast<std::ptrdiff_t>(row) - static_cast<std::ptrdiff_t>(current_));
    }
}

void ProductTable::edit() {
    requireOpen();
    if (isEditing()) {
        return;
    }
    // With no record to edit, an insert begins instead. It has its own watch, and this one's is
    // made later, so the cursor is reported once.
    if (order_.empty()) {
        insert();
        return;
    }
    CursorWatch watch(*this);
    const VersionValues values = stored_.version(order_[current_]);
    // The pending record needs strings of its own, because views into the table end when it
    // changes. A blank stays nullopt and does not become an empty string.
    auto owned = [](std::optional<std::string_view> text) {
        return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    pending_ = {owned(values.barcode), owned(values.description), values.price};
    pendingId_ = ids_[current_];
    modified_ = false;
    state_ = TableState::Edit;
}

void ProductTable::insert() {
    requireOpen();
    CursorWatch watch(*this);
    endPending();
    // Read after endPending(), which may have moved the cursor. The new row takes the current
    // record's number and pushes that record down.
    const std::size_t row = order_.empty() ? 0 : current_;
    // After a cancel the record that was current stands at the insert's row again.
    beginInsert(row, row);
}

void ProductTable::append() {
    requireOpen();
    CursorWatch watch(*this);
    endPending();
    // A cancel returns to the record current before the append, not to the end.
    beginInsert(order_.size(), current_);
    eof_ = true;
}

void ProductTable::post() {
    requireOpen();
    CursorWatch watch(*this);
    // The hook may have posted already, hence the second look at the state. An edit still pending
    // is stored as a new version even if no field was changed, unlike in endPending().
    runFlush();
    if (isEditing()) {
        postPending();
    }
}

void ProductTable::cancel() {
    requireOpen();
    CursorWatch watch(*this);
    // The flush hook is not asked here, since whatever it handed in would be dropped at once.
    if (isEditing()) {
        cancelPending();
    }
}

void ProductTable::remove() {
    requireOpen();
    CursorWatch watch(*this);
    // A record never stored needs no deletion: cancelling takes its row away and leaves the change
    // log and the count alone.
    if (state_ == TableState::Insert) {
        cancelPending();
        return;
    }
    if (state_ == TableState::Edit) {
        // The edit's values are given up first, so the version that gets marked and told to the
        // listener is the stored one.
        cancelPending();
    }
    if (order_.empty()) {
        fail("Cannot perform this operation on an empty dataset");
    }
    watch.force();  // another record is current at the same row
    deleteStored(current_);
}

bool ProductTable::removeRecord(RecordId id) {
    requireOpen();
    // The current record goes through remove(), which also ends a pending edit or insert. A
    // deletion of any other record leaves that edit pending.
    if (currentRecordId() == id) {
        remove();
        return true;
    }
    const std::optional<std::size_t> row = rowOfRecord(id);
    if (!row) {
        return false;
    }
    CursorWatch watch(*this);
    deleteStored(*row);
    return true;
}

bool ProductTable::isModified() const {
    return isEditing() && modified_;
}

void ProductTable::setFieldText(ProductField field, std::u16string_view text) {
    if (!isEditing()) {
        fail("Dataset not in edit or insert mode");
    }
    refuseControls(field, text);
    switch (field) {
        case ProductField::Barcode:
            pending_.barcode =
                cutAndTrim(text, std::min<std::size_t>(kBarcodeEditSize, stored_.barcodeWidth));
            break;
        case ProductField::Description:
            pending_.description =
                cutAndTrim(text, std::min<std::size_t>(kDescriptionEditSize, stored_.descriptionWidth));
            break;
        case ProductField::Price:
            if (text.empty()) {
                pending_.price.reset();
            } else {
                const std::optional<double> value = numbertext::parseDecimal(text, settings_.decimalSymbol);
                if (!value) {
                    throw common::ConversionError("'" + common::utf8::fromUtf16(text) +
                                                  "' is not a valid floating point value for field 'Preco'");
                }
                pending_.price = value;
            }
            break;
    }
    modified_ = true;
    const std::size_t row = current_;
    notify([row](ProductTableObserver& o) { o.rowChanged(row); });
}

bool ProductTable::find(std::u16string_view key) {
    requireOpen();
    CursorWatch watch(*this);
    // The edit ends even if the search then finds nothing, and a record posted by it can itself be
    // found.
    endPending();
    const std::optional<std::size_t> row = findRow(codepage::fromUtf16(key));
    if (!row) {
        return false;
    }
    current_ = *row;
    // Both marks go off even on the first or last record, so a prior() from the first one runs
    // into the end and sets bof_.
    bof_ = false;
    eof_ = false;
    const std::size_t found = *row;
    notify([found](ProductTableObserver& o) { o.recordFound(found); });
    return true;
}

std::optional<std::size_t> ProductTable::findFirstOf(std::span<const std::string> keys) {
    requireOpen();
    CursorWatch watch(*this);
    endPending();
    std::optional<std::size_t> row;
    std::size_t k = 0;
    for (; k < keys.size() && !row; ++k) {
        row = keys[k].size() <= kShortBarcode ? findShortRow(keys[k]) : findRow(keys[k]);
    }
    if (!row) {
        return std::nullopt;
    }
    current_ = *row;
    bof_ = false;
    eof_ = false;
    const std::size_t found = *row;
    notify([found](ProductTableObserver& o) { o.recordFound(found); });
    return k - 1;
}

// Short keys are looked for among the records with short barcodes only, which are few and
// noted once per state of the table: a label's item codes cost no scan of their own.
std::optional<std::size_t> ProductTable::findShortRow(const std::string& key) {
    if (shortRowsAt_ != std::pair(opened_, changes_)) {
        shortRows_ = barcodes_.shortPositions(kShortBarcode);
        shortRowsAt_ = std::pair(opened_, changes_);
    }
    const BarcodeColumn::Slot slot = BarcodeColumn::slotOf(std::string_view(key));
    for (const std::uint32_t position : shortRows_) {
        if (barcodes_.at(position) == slot) {
            return position;
        }
    }
    return std::nullopt;
}

void ProductTable::setPendingEditFlush(std::function<void()> flush) {
    flush_ = std::move(flush);
}

std::u16string ProductTable::descriptionText() const {
    const std::optional<std::size_t> row = currentRow();
    return row ? displayText(*row, ProductField::Description) : std::u16string();
}

std::u16string ProductTable::priceText() const {
    const std::optional<std::size_t> row = currentRow();
    if (!row) {
        return {};
    }
    const std::optional<double> price = rowPrice(*row);
    // The general form, unlike the currency form in displayText() and the fixed decimals in
    // editText().
    return price ? numbertext::general(*price, settings_.decimalSymbol) : std::u16string();
}

std::optional<ProductOffer> ProductTable::offerOf(std::size_t row) const {
    const std::optional<std::uint32_t> index = storedIndexOf(row);
    return index && !stored_.offers.empty() ? stored_.offers.find(*index) : std::nullopt;
}

std::optional<ProductOffer> ProductTable::currentOffer() const {
    const std::optional<std::size_t> row = currentRow();
    return row ? offerOf(*row) : std::nullopt;
}

void ProductTable::replaceOffer(std::size_t row, const ProductOffer& offer) {
    requireBrowse();
    if (row >= order_.size()) {
        fail("Row index out of range");
    }
    if (offerOf(row).value_or(ProductOffer{}) == offer) {
        return;
    }
    replaceStored(row, stored_.version(order_[row]), &offer);
    const std::size_t changed = row;
    notify([changed](ProductTableObserver& o) { o.rowChanged(changed); });
}

std::optional<double> ProductTable::currentPrice() const {
    const std::optional<std::size_t> row = currentRow();
    return row ? rowPrice(*row) : std::nullopt;
}

std::u16string ProductTable::displayText(std::size_t row, ProductField field) const {
    const VersionValues v = rowValues(row);
    switch (field) {
        case ProductField::Barcode:
            // A blank and an empty string look the same here; isBlank() tells them apart.
            return v.barcode ? codepage::toUtf16(*v.barcode) : std::u16string();
        case ProductField::Description:
            return v.description ? codepage::toUtf16(*v.description) : std::u16string();
        case ProductField::Price:
            return v.price ? numbertext::currency(*v.price, settings_) : std::u16string();
    }
    return {};
}

std::u16string ProductTable::editText(std::size_t row, ProductField field) const {
    if (field != ProductField::Price) {
        return displayText(row, field);
    }
    const std::optional<double> price = rowPrice(row);
    const RegionalSettings& s = settings_;
    return price ? numbertext::fixed(*price, s.currencyDecimals, s.decimalSymbol) : std::u16string();
}

bool ProductTable::isBlank(std::size_t row, ProductField field) const {
    const VersionValues v = rowValues(row);
    switch (field) {
        case ProductField::Barcode:
            return !v.barcode;
        case ProductField::Description:
            return !v.description;
        case ProductField::Price:
            return !v.price;
    }
    return true;
}

void ProductTable::setRegionalSettings(const RegionalSettings& settings) {
    // Equal settings cause no notice. Prices are stored as numbers, so a real change alters only
    // the texts made from them.
    if (settings == settings_) {
        return;
    }
    settings_ = settings;
    notify([](ProductTableObserver& o) { o.textsChanged(); });
}

const RegionalSettings& ProductTable::regionalSettings() const {
    return settings_;
}

// --- Changes from outside the product page --------------------------------------------------

void ProductTable::requireBrowse() const {
    // Refuses a closed table as well as a pending edit. Past this check rows and positions are the
    // same, so callers use a row directly as an index into the order.
    if (state_ != TableState::Browse) {
        fail("Dataset not in browse mode");
    }
}

VersionValues ProductTable::recordValues(std::size_t row) const {
    requireBrowse();
    return rowValues(row);
}

void ProductTable::replaceRecord(std::size_t row, const VersionValues& values, const ProductOffer* offer) {
    requireBrowse();
    if (row >= order_.size()) {
        fail("Row index out of range");
    }
    replaceStored(row, values, offer);
    notify([row](ProductTableObserver& o) { o.rowChanged(row); });
}

void ProductTable::appendRecords(std::span<const VersionValues> records,
                                 std::span<const ProductOffer> offers) {
    requireBrowse();
    if (records.empty()) {
        return;
    }
    CursorWatch watch(*this);
    notify([](ProductTableObserver& o) { o.aboutToReset(); });
    for (std::size_t r = 0; r < records.size(); ++r) {
        insertStored(order_.size(), records[r], takeId(), r < offers.size() ? &offers[r] : nullptr);
    }
    clearMarks();
    notify([](ProductTableObserver& o) { o.reset(); });
}

void ProductTable::removeRows(std::span<const std::size_t> rows) {
    requireBrowse();
    if (rows.empty()) {
        return;
    }
    if (!std::is_sorted(rows.begin(), rows.end()) || rows.back() >= order_.size() ||
        std::adjacent_find(rows.begin(), rows.end()) != rows.end()) {
        fail("Row index out of range");
    }
    CursorWatch watch(*this);
    watch.force();  // the current row may hold another record at the same number
    notify([](ProductTableObserver& o) { o.aboutToReset(); });
    const auto before =
        static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), current_) - rows.begin());
    const bool currentGoes = before < rows.size() && rows[before] == current_;
    eraseStored(rows);
    // On the record it stood on, or on the next one left (the last one at the end).
    current_ -= before;
    if (currentGoes || current_ >= order_.size()) {
        current_ = order_.empty() ? 0 : std::min(current_, order_.size() - 1);
    }
    clearMarks();
    notify([](ProductTableObserver& o) { o.reset(); });
}

void ProductTable::addObserver(ProductTableObserver& observer) {
    auto& list = observers_;
    // An observer added twice is told once. The list holds bare addresses, so an observer has to
    // be removed before it goes away.
    if (std::find(list.begin(), list.end(), &observer) == list.end()) {
        list.push_back(&observer);
    }
}

void ProductTable::removeObserver(ProductTableObserver& observer) {
    auto& list = observers_;
    list.erase(std::remove(list.begin(), list.end(), &observer), list.end());
}

}  // namespace consulta::catalogue

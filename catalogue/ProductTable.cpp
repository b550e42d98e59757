#include "catalogue/ProductTable.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "catalogue/BarcodeColumn.h"
#include "catalogue/CodePage.h"
#include "catalogue/Errors.h"
#include "catalogue/NumberText.h"
#include "catalogue/SortedErase.h"
#include "common/Utf8.h"

namespace consulta::catalogue {

namespace {

[[noreturn]] void fail(std::string_view what) {
    throw DatabaseError(std::string(ProductTable::kName) + ": " + std::string(what));
}

std::string cutAndTrim(std::u16string_view text, std::size_t editSize) {
    // Converted first so that a surrogate pair counts as the one character it becomes.
    std::string bytes = codepage::fromUtf16(text);
    if (bytes.size() > editSize) {
        bytes.resize(editSize);
    }
    const std::size_t end = bytes.find_last_not_of(' ');
    bytes.resize(end == std::string::npos ? 0 : end + 1);
    return bytes;
}

// The record in edit or insert, apart from the stored versions until it is posted: typing into
// it leaves nothing behind in the table's texts.
struct PendingRecord {
    std::optional<std::string> barcode;
    std::optional<std::string> description;
    std::optional<double> price;
};

}  // namespace

struct ProductTable::Impl {
    RegionalSettings settings;
    TableState state = TableState::Inactive;
    // Every version in record-number order with the change log and the packet's extra fields,
    // as the next save writes them. Versions are found by index, never by address, since
    // `stored.versions` and `stored.texts` move when they grow.
    ProductData stored;
    // The records in table order, as columns: the index of each one's version, its barcode
    // and its identity.
    std::vector<std::uint32_t> order;
    BarcodeColumn barcodes;
    std::vector<RecordId> ids;
    RecordId nextId = 1;  // never reset, so no identity comes twice in a run

    std::size_t current = 0;  // a row as rowCount() counts them; meaningless when empty
    bool bof = true;
    bool eof = true;
    std::uint64_t changes = 0;

    // The record in edit or insert: in edit it stands on `current`, in insert it has its own
    // row at `current`, shifting the records from there on down by one.
    PendingRecord pending;
    RecordId pendingId = 0;
    bool modified = false;
    std::optional<std::size_t> currentBeforeInsert;  // a record number in `order` terms

    std::function<void()> flush;
    bool flushing = false;
    std::vector<ProductTableObserver*> observers;

    // --- Notifications ------------------------------------------------------------------------

    template <typename F>
    void notify(F&& f) {
        // A copy, so an observer may add or remove observers while it is told.
        const auto snapshot = observers;
        for (ProductTableObserver* o : snapshot) {
            f(*o);
        }
    }

    // Reports one cursorChanged when an operation changed the current row, state or marks.
    class CursorWatch {
    public:
        explicit CursorWatch(Impl& impl) : impl_(impl), before_(impl.cursorTuple()) {}
        ~CursorWatch() {
            if (forced_ || impl_.cursorTuple() != before_) {
                impl_.notify([](ProductTableObserver& o) { o.cursorChanged(); });
            }
        }
        CursorWatch(const CursorWatch&) = delete;
        CursorWatch& operator=(const CursorWatch&) = delete;
        // The current record changed although its row number did not.
        void force() { forced_ = true; }

    private:
        Impl& impl_;
        bool forced_ = false;
        std::tuple<std::optional<std::size_t>, TableState, bool, bool> before_;
    };

    std::tuple<std::optional<std::size_t>, TableState, bool, bool> cursorTuple() const {
        return {currentRow(), state, bof, eof};
    }

    // --- Rows ---------------------------------------------------------------------------------

    std::size_t rowCount() const {
        if (state == TableState::Inactive) {
            return 0;
        }
        return order.size() + (state == TableState::Insert ? 1 : 0);
    }

    std::optional<std::size_t> currentRow() const {
        if (rowCount() == 0) {
            return std::nullopt;
        }
        return current;
    }

    // The index of a row's stored version, or nullopt for the pending record's row.
    std::optional<std::uint32_t> storedIndexOf(std::size_t row) const {
        if (row >= rowCount()) {
            fail("Row index out of range");
        }
        if (state != TableState::Browse && row == current) {
            return std::nullopt;
        }
        return order[state == TableState::Insert && row > current ? row - 1 : row];
    }

    // A row's values; the texts last until the table next changes.
    VersionValues rowValues(std::size_t row) const {
        const std::optional<std::uint32_t> index = storedIndexOf(row);
        return index ? stored.version(*index)
                     : VersionValues{0, pending.barcode, pending.description, pending.price};
    }
    std::optional<double> rowPrice(std::size_t row) const {
        const std::optional<std::uint32_t> index = storedIndexOf(row);
        return index ? stored.versions[*index].price() : pending.price;
    }

    void requireOpen() const {
        if (state == TableState::Inactive) {
            fail("Cannot perform this operation on a closed dataset");
        }
    }

    bool isEditing() const { return state == TableState::Edit || state == TableState::Insert; }

    // The row of the stored record at `index` of `order`: a pending insert's row pushes the
    // records from it on down by one.
    std::size_t rowOfIndex(std::size_t index) const {
        return state == TableState::Insert && index >= current ? index + 1 : index;
    }

    RecordId takeId() {
        if (nextId == std::numeric_limits<RecordId>::max()) {
            fail("No record identity left for this run");
        }
        return nextId++;
    }

    std::optional<std::size_t> indexOf(RecordId id) const {
        const auto at = std::find(ids.begin(), ids.end(), id);
        if (at == ids.end()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(at - ids.begin());
    }

    void clearMarks() {
        const bool empty = order.empty();
        bof = empty;
        eof = empty;
    }

    // --- Ending a pending record ----------------------------------------------------------------

    void runFlush() {
        // A hook that itself posts or moves must not be asked again from inside itself.
        if (isEditing() && flush && !flushing) {
            flushing = true;
            try {
                flush();
            } catch (...) {
                flushing = false;
                throw;
            }
            flushing = false;
        }
    }

    // Ends a pending edit the way a move or a find does. Answers whether a pending insert's
    // row went away, so a caller holding a row number below it can correct it.
    bool endPending() {
        runFlush();
        if (!isEditing()) {
            return false;
        }
        if (modified) {
            doPost();
            return false;
        }
        const bool rowGone = state == TableState::Insert;
        doCancel();
        return rowGone;
    }

    // A new version keeps the extra fields' values of the one it replaces, if any; a new
    // record has them blank.
    std::uint32_t appendVersion(std::uint8_t rowState, std::optional<std::uint32_t> replacedIndex) {
        return appendValues({rowState, pending.barcode, pending.description, pending.price}, replacedIndex);
    }

    std::uint32_t appendValues(const VersionValues& values, std::optional<std::uint32_t> replacedIndex) {
        stored.append(values);
        const std::size_t count = stored.extraFields.size();
        if (count != 0) {
            std::vector<std::optional<std::string>>& values = stored.extraValues;
            const std::size_t at = values.size();
            values.resize(at + count);
            if (replacedIndex) {
                std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(*replacedIndex * count), count,
                            values.begin() + static_cast<std::ptrdiff_t>(at));
            }
        }
        return static_cast<std::uint32_t>(stored.versions.size());  // its record number
    }

    // The stored record at `row` (in browse, its index in `order`) gets a new version.
    void replaceStored(std::size_t row, VersionValues values) {
        const std::uint32_t oldIndex = order[row];
        ProductVersion& old = stored.versions[oldIndex];
        values.rowState =
            static_cast<std::uint8_t>(rowstate::kModified | (old.rowState() & rowstate::kInserted));
        old.setRowState(old.rowState() | rowstate::kSuperseded);
        const BarcodeColumn::Slot slot = BarcodeColumn::slotOf(values.barcode);
        const std::uint32_t number = appendValues(values, oldIndex);
        stored.changeLog.push_back({number, oldIndex + 1, changekind::kModification});
        order[row] = number - 1;
        barcodes.set(row, slot);
    }

    void requireBrowse() const {
        if (state != TableState::Browse) {
            fail("Dataset not in browse mode");
        }
    }

    void doPost() {
        const std::size_t row = current;
        if (state == TableState::Insert) {
            const BarcodeColumn::Slot slot = BarcodeColumn::slotOf(pending.barcode);
            const std::uint32_t number = appendVersion(rowstate::kInserted, std::nullopt);
            stored.changeLog.push_back({number, 0, changekind::kInsert});
            order.insert(order.begin() + static_cast<std::ptrdiff_t>(row), number - 1);
            barcodes.insert(row, slot);
            ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(row), pendingId);
        } else {
            replaceStored(row, {0, pending.barcode, pending.description, pending.price});
        }
        pending = {};
        pendingId = 0;
        modified = false;
        state = TableState::Browse;
        ++changes;
        clearMarks();
        notify([row](ProductTableObserver& o) { o.rowChanged(row); });
    }

    void doCancel() {
        const std::size_t row = current;
        const bool wasInsert = state == TableState::Insert;
        const bool showedChanges = modified;
        if (wasInsert) {
            notify([row](ProductTableObserver& o) { o.rowAboutToBeRemoved(row); });
        }
        pending = {};
        pendingId = 0;
        modified = false;
        state = TableState::Browse;
        if (wasInsert) {
            current = currentBeforeInsert.value_or(0);
            currentBeforeInsert.reset();
            notify([row](ProductTableObserver& o) { o.rowRemoved(row); });
        } else if (showedChanges) {
            notify([row](ProductTableObserver& o) { o.rowChanged(row); });
        }
        clearMarks();
    }

    // --- Navigation -----------------------------------------------------------------------------

    // Moves like a record navigator: a step that would leave the table stops at its end and
    // sets that end's mark; a step towards an end whose mark is set does nothing.
    void moveBy(std::ptrdiff_t distance) {
        endPending();
        if (order.empty() || distance == 0 || (distance > 0 && eof) || (distance < 0 && bof)) {
            return;
        }
        bof = false;
        eof = false;
        const auto last = static_cast<std::ptrdiff_t>(order.size()) - 1;
        std::ptrdiff_t target = static_cast<std::ptrdiff_t>(current) + distance;
        if (target > last) {
            target = last;
            eof = true;
        } else if (target < 0) {
            target = 0;
            bof = true;
        }
        current = static_cast<std::size_t>(target);
    }

    void beginInsert(std::size_t row, std::optional<std::size_t> before) {
        notify([row](ProductTableObserver& o) { o.rowAboutToBeInserted(row); });
        pending = {};
        pendingId = takeId();
        modified = false;
        currentBeforeInsert = before;
        state = TableState::Insert;
        current = row;
        notify([row](ProductTableObserver& o) { o.rowInserted(row); });
    }

    // Deletes the stored record at `index` of `order`, marked in the change log. The current
    // row stays on the record it stood on, or goes to the next one (the one before at the
    // end) when that was the record deleted.
    void deleteStored(std::size_t index) {
        const std::size_t row = rowOfIndex(index);
        notify([row](ProductTableObserver& o) { o.rowAboutToBeRemoved(row); });
        const std::uint32_t version = order[index];
        ProductVersion& deleted = stored.versions[version];
        deleted.setRowState(deleted.rowState() | rowstate::kDeleted);
        stored.changeLog.push_back({version + 1, 0, changekind::kDeletion});
        const auto at = static_cast<std::ptrdiff_t>(index);
        order.erase(order.begin() + at);
        ids.erase(ids.begin() + at);
        barcodes.erase(index);
        ++changes;
        if (row < current || (current >= rowCount() && current > 0)) {
            --current;
        }
        if (currentBeforeInsert) {
            // The record to come back to after a cancel, or the one after it when it went.
            std::size_t& back = *currentBeforeInsert;
            back -= index < back ? 1 : 0;
            back = order.empty() ? 0 : std::min(back, order.size() - 1);
        }
        clearMarks();
        notify([row](ProductTableObserver& o) { o.rowRemoved(row); });
    }

    std::optional<std::size_t> findRow(const std::string& key) const {
        const BarcodeColumn::Slot slot = BarcodeColumn::slotOf(std::string_view(key));
        const bool isLong = BarcodeColumn::isLong(slot);
        for (std::size_t from = 0;;) {
            const std::optional<std::size_t> hit = barcodes.scan(slot, from);
            if (!hit || !isLong || stored.versions[order[*hit]].barcode(stored.texts) == key) {
                return hit;
            }
            from = *hit + 1;
        }
    }
};

ProductTable::ProductTable(RegionalSettings settings) : impl_(std::make_unique<Impl>()) {
    impl_->settings = std::move(settings);
}

ProductTable::~ProductTable() = default;

void ProductTable::open(ProductData data) {
    Impl& t = *impl_;
    if (t.state != TableState::Inactive) {
        fail("Cannot perform this operation on an open dataset");
    }
    Impl::CursorWatch watch(t);
    t.notify([](ProductTableObserver& o) { o.aboutToReset(); });
    t.stored = std::move(data);
    const std::vector<ProductVersion>& versions = t.stored.versions;
    t.order.clear();
    t.barcodes.clear();
    t.ids.clear();
    t.order.reserve(versions.size());
    t.barcodes.reserve(versions.size());
    t.ids.reserve(versions.size());
    for (std::size_t i = 0; i < versions.size(); ++i) {
        const ProductVersion& v = versions[i];
        if (isCurrent(v)) {
            t.order.push_back(static_cast<std::uint32_t>(i));
            t.barcodes.push_back(BarcodeColumn::slotOf(v.barcode(t.stored.texts)));
            t.ids.push_back(t.takeId());
        }
    }
    t.state = TableState::Browse;
    t.current = 0;
    t.bof = true;
    t.eof = t.order.empty();
    t.changes = 0;
    t.pending = {};
    t.modified = false;
    t.notify([](ProductTableObserver& o) { o.reset(); });
}

void ProductTable::close() {
    Impl& t = *impl_;
    if (t.state == TableState::Inactive) {
        return;
    }
    Impl::CursorWatch watch(t);
    t.notify([](ProductTableObserver& o) { o.aboutToReset(); });
    t.pending = {};
    t.pendingId = 0;
    t.modified = false;
    t.currentBeforeInsert.reset();
    t.state = TableState::Inactive;
    t.current = 0;
    t.bof = true;
    t.eof = true;
    t.notify([](ProductTableObserver& o) { o.reset(); });
}

const ProductData& ProductTable::storedData() const {
    return impl_->stored;
}

TableState ProductTable::state() const {
    return impl_->state;
}
bool ProductTable::isEditing() const {
    return impl_->isEditing();
}
std::size_t ProductTable::rowCount() const {
    return impl_->rowCount();
}
std::optional<std::size_t> ProductTable::currentRow() const {
    return impl_->currentRow();
}
bool ProductTable::bof() const {
    return impl_->bof;
}
bool ProductTable::eof() const {
    return impl_->eof;
}
std::optional<RecordId> ProductTable::currentRecordId() const {
    const Impl& t = *impl_;
    if (!t.currentRow()) {
        return std::nullopt;
    }
    return t.state == TableState::Insert ? t.pendingId : t.ids[t.current];
}
std::optional<std::size_t> ProductTable::rowOfRecord(RecordId id) const {
    const Impl& t = *impl_;
    if (t.state == TableState::Insert && id == t.pendingId) {
        return t.current;
    }
    const std::optional<std::size_t> index = t.state == TableState::Inactive ? std::nullopt : t.indexOf(id);
    if (!index) {
        return std::nullopt;
    }
    return t.rowOfIndex(*index);
}
std::uint64_t ProductTable::changeCount() const {
    return impl_->changes;
}

void ProductTable::first() {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    t.endPending();
    t.current = 0;
    t.bof = true;
    t.eof = t.order.empty();
}

void ProductTable::last() {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    t.endPending();
    t.current = t.order.empty() ? 0 : t.order.size() - 1;
    t.bof = t.order.empty();
    t.eof = true;
}

void ProductTable::prior() {
    moveBy(-1);
}
void ProductTable::next() {
    moveBy(1);
}

void ProductTable::moveBy(std::ptrdiff_t rows) {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    t.moveBy(rows);
}

void ProductTable::moveTo(std::size_t row) {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    if (isEditing() && row == t.current) {
        return;  // the pending record itself
    }
    const std::size_t insertRow = t.current;
    if (t.endPending() && row > insertRow) {
        --row;  // the pending insert's row went away above the target
    }
    if (row != t.current) {
        t.moveBy(static_cast<std::ptrdiff_t>(row) - static_cast<std::ptrdiff_t>(t.current));
    }
}

void ProductTable::edit() {
    Impl& t = *impl_;
    t.requireOpen();
    if (isEditing()) {
        return;
    }
    if (t.order.empty()) {
        insert();
        return;
    }
    Impl::CursorWatch watch(t);
    const VersionValues values = t.stored.version(t.order[t.current]);
    auto owned = [](std::optional<std::string_view> text) {
        return text ? std::optional<std::string>(*text) : std::nullopt;
    };
    t.pending = {owned(values.barcode), owned(values.description), values.price};
    t.pendingId = t.ids[t.current];
    t.modified = false;
    t.state = TableState::Edit;
}

void ProductTable::insert() {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    t.endPending();
    const std::size_t row = t.order.empty() ? 0 : t.current;
    // After a cancel the record that was current stands at the insert's row again.
    t.beginInsert(row, row);
}

void ProductTable::append() {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    t.endPending();
    t.beginInsert(t.order.size(), t.current);
    t.eof = true;
}

void ProductTable::post() {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    t.runFlush();
    if (isEditing()) {
        t.doPost();
    }
}

void ProductTable::cancel() {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    if (isEditing()) {
        t.doCancel();
    }
}

void ProductTable::remove() {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    if (t.state == TableState::Insert) {
        t.doCancel();
        return;
    }
    if (t.state == TableState::Edit) {
        t.doCancel();
    }
    if (t.order.empty()) {
        fail("Cannot perform this operation on an empty dataset");
    }
    watch.force();  // another record is current at the same row
    t.deleteStored(t.current);
}

bool ProductTable::removeRecord(RecordId id) {
    Impl& t = *impl_;
    t.requireOpen();
    if (currentRecordId() == id) {
        remove();
        return true;
    }
    const std::optional<std::size_t> index = t.indexOf(id);
    if (!index) {
        return false;
    }
    Impl::CursorWatch watch(t);
    t.deleteStored(*index);
    return true;
}

bool ProductTable::isModified() const {
    return isEditing() && impl_->modified;
}

void ProductTable::setFieldText(ProductField field, std::u16string_view text) {
    Impl& t = *impl_;
    if (!isEditing()) {
        fail("Dataset not in edit or insert mode");
    }
    switch (field) {
        case ProductField::Barcode:
            t.pending.barcode =
                cutAndTrim(text, std::min<std::size_t>(kBarcodeEditSize, t.stored.barcodeWidth));
            break;
        case ProductField::Description:
            t.pending.description =
                cutAndTrim(text, std::min<std::size_t>(kDescriptionEditSize, t.stored.descriptionWidth));
            break;
        case ProductField::Price:
            if (text.empty()) {
                t.pending.price.reset();
            } else {
                const std::optional<double> value = numbertext::parseDecimal(text, t.settings.decimalSymbol);
                if (!value) {
                    throw common::ConversionError("'" + common::utf8::fromUtf16(text) +
                                                  "' is not a valid floating point value for field 'Preco'");
                }
                t.pending.price = value;
            }
            break;
    }
    t.modified = true;
    const std::size_t row = t.current;
    t.notify([row](ProductTableObserver& o) { o.rowChanged(row); });
}

bool ProductTable::find(std::u16string_view key) {
    Impl& t = *impl_;
    t.requireOpen();
    Impl::CursorWatch watch(t);
    t.endPending();
    const std::optional<std::size_t> row = t.findRow(codepage::fromUtf16(key));
    if (!row) {
        return false;
    }
    t.current = *row;
    t.bof = false;
    t.eof = false;
    const std::size_t found = *row;
    t.notify([found](ProductTableObserver& o) { o.recordFound(found); });
    return true;
}

void ProductTable::setPendingEditFlush(std::function<void()> flush) {
    impl_->flush = std::move(flush);
}

std::u16string ProductTable::descriptionText() const {
    const std::optional<std::size_t> row = impl_->currentRow();
    return row ? displayText(*row, ProductField::Description) : std::u16string();
}

std::u16string ProductTable::priceText() const {
    const std::optional<std::size_t> row = impl_->currentRow();
    if (!row) {
        return {};
    }
    const std::optional<double> price = impl_->rowPrice(*row);
    return price ? numbertext::general(*price, impl_->settings.decimalSymbol) : std::u16string();
}

std::u16string ProductTable::displayText(std::size_t row, ProductField field) const {
    const VersionValues v = impl_->rowValues(row);
    switch (field) {
        case ProductField::Barcode:
            return v.barcode ? codepage::toUtf16(*v.barcode) : std::u16string();
        case ProductField::Description:
            return v.description ? codepage::toUtf16(*v.description) : std::u16string();
        case ProductField::Price:
            return v.price ? numbertext::currency(*v.price, impl_->settings) : std::u16string();
    }
    return {};
}

std::u16string ProductTable::editText(std::size_t row, ProductField field) const {
    if (field != ProductField::Price) {
        return displayText(row, field);
    }
    const std::optional<double> price = impl_->rowPrice(row);
    const RegionalSettings& s = impl_->settings;
    return price ? numbertext::fixed(*price, s.currencyDecimals, s.decimalSymbol) : std::u16string();
}

bool ProductTable::isBlank(std::size_t row, ProductField field) const {
    const VersionValues v = impl_->rowValues(row);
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
    if (settings == impl_->settings) {
        return;
    }
    impl_->settings = settings;
    impl_->notify([](ProductTableObserver& o) { o.textsChanged(); });
}

const RegionalSettings& ProductTable::regionalSettings() const {
    return impl_->settings;
}

VersionValues ProductTable::recordValues(std::size_t row) const {
    const Impl& t = *impl_;
    t.requireBrowse();
    return t.rowValues(row);
}

void ProductTable::replaceRecord(std::size_t row, const VersionValues& values) {
    Impl& t = *impl_;
    t.requireBrowse();
    if (row >= t.order.size()) {
        fail("Row index out of range");
    }
    t.replaceStored(row, values);
    ++t.changes;
    t.notify([row](ProductTableObserver& o) { o.rowChanged(row); });
}

void ProductTable::appendRecords(std::span<const VersionValues> records) {
    Impl& t = *impl_;
    t.requireBrowse();
    if (records.empty()) {
        return;
    }
    Impl::CursorWatch watch(t);
    t.notify([](ProductTableObserver& o) { o.aboutToReset(); });
    for (const VersionValues& values : records) {
        const BarcodeColumn::Slot slot = BarcodeColumn::slotOf(values.barcode);
        VersionValues inserted = values;
        inserted.rowState = rowstate::kInserted;
        const std::uint32_t number = t.appendValues(inserted, std::nullopt);
        t.stored.changeLog.push_back({number, 0, changekind::kInsert});
        t.order.push_back(number - 1);
        t.barcodes.push_back(slot);
        t.ids.push_back(t.takeId());
        ++t.changes;
    }
    t.clearMarks();
    t.notify([](ProductTableObserver& o) { o.reset(); });
}

void ProductTable::removeRows(std::span<const std::size_t> rows) {
    Impl& t = *impl_;
    t.requireBrowse();
    if (rows.empty()) {
        return;
    }
    if (!std::is_sorted(rows.begin(), rows.end()) || rows.back() >= t.order.size() ||
        std::adjacent_find(rows.begin(), rows.end()) != rows.end()) {
        fail("Row index out of range");
    }
    Impl::CursorWatch watch(t);
    watch.force();  // the current row may hold another record at the same number
    t.notify([](ProductTableObserver& o) { o.aboutToReset(); });
    const auto before =
        static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), t.current) - rows.begin());
    const bool currentGoes = before < rows.size() && rows[before] == t.current;
    for (std::size_t row : rows) {
        const std::uint32_t version = t.order[row];
        ProductVersion& deleted = t.stored.versions[version];
        deleted.setRowState(deleted.rowState() | rowstate::kDeleted);
        t.stored.changeLog.push_back({version + 1, 0, changekind::kDeletion});
        ++t.changes;
    }
    eraseSorted(t.order, rows);
    eraseSorted(t.ids, rows);
    t.barcodes.eraseSorted(rows);
    // On the record it stood on, or on the next one left (the last one at the end).
    t.current -= before;
    if (currentGoes || t.current >= t.order.size()) {
        t.current = t.order.empty() ? 0 : std::min(t.current, t.order.size() - 1);
    }
    t.clearMarks();
    t.notify([](ProductTableObserver& o) { o.reset(); });
}

void ProductTable::addObserver(ProductTableObserver& observer) {
    auto& list = impl_->observers;
    if (std::find(list.begin(), list.end(), &observer) == list.end()) {
        list.push_back(&observer);
    }
}

void ProductTable::removeObserver(ProductTableObserver& observer) {
    auto& list = impl_->observers;
    list.erase(std::remove(list.begin(), list.end(), &observer), list.end());
}

}  // namespace consulta::catalogue

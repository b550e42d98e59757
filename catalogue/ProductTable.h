// CDSProdutos, the in-memory product table: records in one order, one current record, the
// states browse/edit/insert, a change log that keeps every version, find by barcode and the
// text forms of the values. Single-threaded; no call waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue/BarcodeColumn.h"
#include "catalogue/ProductChange.h"
#include "catalogue/ProductData.h"
#include "catalogue/RegionalSettings.h"

namespace consulta::catalogue {

enum class TableState { Inactive, Browse, Edit, Insert };

// 32 bits: a column of a million of them is 4 MB, and a run gives far fewer than 2^32.
using RecordId = std::uint32_t;

// What a view needs to stay in step with the table. Rows are positions in the table's
// order as rowCount() counts them (a record being inserted has its row). Every change comes
// as an about-to/done pair or a single notice, so a Qt model can forward it unchanged.
class ProductTableObserver {
public:
    virtual ~ProductTableObserver() = default;
    virtual void rowAboutToBeInserted(std::size_t /*row*/) {}
    virtual void rowInserted(std::size_t /*row*/) {}
    virtual void rowAboutToBeRemoved(std::size_t /*row*/) {}
    virtual void rowRemoved(std::size_t /*row*/) {}
    virtual void rowChanged(std::size_t /*row*/) {}
    virtual void aboutToReset() {}
    virtual void reset() {}
    // The current row, the state or a beginning/end mark changed.
    virtual void cursorChanged() {}
    // A find moved the current record to `row`: the view shows it centred.
    virtual void recordFound(std::size_t /*row*/) {}
    // The regional settings changed, so every row's price texts did.
    virtual void textsChanged() {}
};

class ProductTable {
public:
    static constexpr std::string_view kName = "CDSProdutos";
    static constexpr std::size_t kBarcodeEditSize = 13;
    static constexpr std::size_t kDescriptionEditSize = kDefaultDescriptionWidth;
    static constexpr std::size_t kShortBarcode = 8;

    explicit ProductTable(RegionalSettings settings = {});
    ProductTable(const ProductTable&) = delete;
    ProductTable& operator=(const ProductTable&) = delete;

    // Inactive -> browse with the first record current; the change counter starts at 0.
    // The records are the versions without the superseded and deleted bits, in record-number order.
    // Throws DatabaseError when the table is already open; moves, record operations and find
    // throw DatabaseError on an inactive table.
    void open(ProductData data);
    // -> inactive; a record in edit or insert is dropped. The data stays readable through
    // storedData(); rowCount() is 0 until the next open().
    void close();
    // Every version in record-number order and the change log, including this run's changes
    // (not a pending edit), as the table keeps them: what a save writes. Valid until the table
    // next changes or is opened again.
    const ProductData& storedData() const;

    TableState state() const;
    bool isOpen() const { return state_ != TableState::Inactive; }
    // In edit or insert: a record is pending.
    bool isEditing() const;
    std::size_t rowCount() const;
    std::optional<std::size_t> currentRow() const;  // nullopt when the table is empty
    bool isEmpty() const { return rowCount() == 0; }
    bool bof() const;  // beginning mark
    bool eof() const;  // end mark
    // A record's identity for the run: given when the table is opened or a new record is
    // begun, kept through every edit and post (which give the stored version a new record
    // number), never given again. The current record's, the pending new record's included;
    // nullopt when there is no current row.
    std::optional<RecordId> currentRecordId() const;
    // Where record `id` stands now: its row, or nullopt when it no longer exists (deleted, or
    // a new record that was dropped). Scans the table's order.
    std::optional<std::size_t> rowOfRecord(RecordId id) const;
    // Posts of inserts and edits and deletions since open().
    std::uint64_t changeCount() const;

    // Navigation; while in edit or insert the pending record is first ended (posted when
    // modified, else cancelled). A move that cannot go further sets bof/eof and stays.
    void first();
    void prior();
    void next();
    void last();
    void moveBy(std::ptrdiff_t rows);
    void moveTo(std::size_t row);

    // Editing. edit() on an empty table acts as insert().
    void edit();
    void insert();  // a blank record before the current one
    void append();  // a blank record after the last one; sets the end mark
    // A pending insert, posted, stays at its row; cancelled, the record current before it is
    // current again. An explicit post stores the record even when nothing was written.
    void post();  // throws ConversionError for an invalid pending price text
    void cancel();
    // Browse: deletes the current record; insert: cancels; edit: drops the edit and deletes.
    // Throws DatabaseError "CDSProdutos: Cannot perform this operation on an empty dataset".
    void remove();
    // Deletes record `id` wherever it stands. The current record's id acts as remove(); any
    // other record goes while the current record, and an edit or insert under way, stay as
    // they are (the current row moves up when the record stood above it). False, with
    // nothing changed, when the record no longer exists.
    bool removeRecord(RecordId id);
    // The pending record has a value written since edit/insert began.
    bool isModified() const;

    // Writes a value as text into the pending record (cut to the edit size, trailing spaces
    // removed, converted to the code page). For the price the text is parsed with the regional
    // decimal symbol; an empty text makes it blank; an invalid one throws ConversionError
    // "'%s' is not a valid floating point value for field 'Preco'".
    // Throws DatabaseError when the table is not in edit or insert.
    void setFieldText(ProductField field, std::u16string_view text);

    // Finds the first record whose barcode equals `key` exactly; found -> current record.
    // A pending edit is ended first (the flush hook runs, then post or cancel); when
    // posting fails the error propagates and nothing is searched.
    bool find(std::u16string_view key);
    // The same for several keys, the earlier key winning wherever it stands: the first record
    // holding keys[0] if any does, else the first holding keys[1], and so on. Answers the
    // index of the key found, its record now current; nullopt: none found. `keys` are
    // code-page texts; a key of at most kShortBarcode bytes (a weighed item's code) costs a
    // look at the records with such short barcodes only, not a scan of the table.
    std::optional<std::size_t> findFirstOf(std::span<const std::string> keys);
    // The stored version of the first record whose barcode is `key` (code-page text), the one
    // find() makes current, without moving the cursor or ending an edit; nullopt: none (or an
    // inactive table). An index of storedData().versions.
    std::optional<std::uint32_t> versionOfBarcode(const std::string& key) const;
    // Runs before the table ends a pending edit (post, find, navigation) so the product page
    // can put the cell editor's text into the record.
    void setPendingEditFlush(std::function<void()> flush);

    // Text forms of the current record (empty texts when blank or when there is no record).
    std::u16string descriptionText() const;
    std::u16string priceText() const;
    std::optional<double> currentPrice() const;
    // The offer of the current record, of a row (nullopt: none, or a pending new record).
    std::optional<ProductOffer> currentOffer() const;
    std::optional<ProductOffer> offerOf(std::size_t row) const;
    // Any row's texts for the grid; the pending record's row shows its pending values.
    // `row` must be below rowCount() (DatabaseError otherwise).
    std::u16string displayText(std::size_t row, ProductField field) const;
    std::u16string editText(std::size_t row, ProductField field) const;
    bool isBlank(std::size_t row, ProductField field) const;

    void setRegionalSettings(const RegionalSettings& settings);
    const RegionalSettings& regionalSettings() const;

    // Changes that come from outside the product page (a list from the shop's system), in
    // browse only (DatabaseError otherwise). Each enters the table as a post or a delete does:
    // a new version, the change log, the change counter, the change listener. The current
    // record stays on the record it stood on (on the next one when that one is deleted).
    // Row `row`'s stored values (code-page texts), valid until the table next changes.
    VersionValues recordValues(std::size_t row) const;
    // A new version of the record at `row`, which keeps its row and its identity, and its
    // offer unless another is given.
    void replaceRecord(std::size_t row, const VersionValues& values, const ProductOffer* offer = nullptr);
    // New records after the last one, as posted inserts, with offers[i] for records[i] when
    // given; views are told of one reset.
    void appendRecords(std::span<const VersionValues> records, std::span<const ProductOffer> offers = {});
    // A new version of the record at `row` with the same values and `offer` (an empty one
    // clears it), as an edit's post is stored; nothing when the offer is the one it has.
    void replaceOffer(std::size_t row, const ProductOffer& offer);
    // Deletes the records at `rows` (ascending, no repeats); views are told of one reset.
    void removeRows(std::span<const std::size_t> rows);
    // Room for `changes` more versions and change-log entries, so that the changes themselves
    // never wait for the stored versions to be moved.
    void reserveChanges(std::size_t changes);

    void addObserver(ProductTableObserver& observer);
    void removeObserver(ProductTableObserver& observer);

    // The one listener told of every post and deletion with its old and new values (nullptr:
    // none), and who the changes from now on are told as made by (kOperatorAuthor until set;
    // an import sets its file's name around what it applies and sets it back).
    void setChangeListener(ProductChangeListener* listener);
    void setChangeAuthor(std::u16string author);
    // The one sink told of every stored change before anyone else (nullptr: none): what makes
    // the change durable.
    void setStoredChangeSink(StoredChangeSink* sink);

private:
    // The record in edit or insert, apart from the stored versions until it is posted: typing
    // into it leaves nothing behind in the table's texts.
    struct PendingRecord {
        std::optional<std::string> barcode;
        std::optional<std::string> description;
        std::optional<double> price;
    };
    using CursorState = std::tuple<std::optional<std::size_t>, TableState, bool, bool>;
    class CursorWatch;

    template <typename Notice>
    void notify(Notice&& notice);
    CursorState cursorState() const;
    void requireOpen() const;

    // Rows and the stored versions behind them.
    std::optional<std::uint32_t> storedIndexOf(std::size_t row) const;
    std::size_t rowOfPosition(std::size_t position) const;
    std::size_t positionOfRow(std::size_t row) const;
    std::optional<std::size_t> positionOf(RecordId id) const;
    VersionValues rowValues(std::size_t row) const;
    std::optional<double> rowPrice(std::size_t row) const;
    RecordId takeId();
    void clearMarks();

    // The pending record.
    void runFlush();
    bool endPending();
    std::uint32_t appendVersion(std::uint8_t rowState, std::optional<std::uint32_t> replacedIndex);
    std::uint32_t appendValues(const VersionValues& values, std::optional<std::uint32_t> replacedIndex);
    void replaceStored(std::size_t row, VersionValues values, const ProductOffer* offer = nullptr);
    void requireBrowse() const;
    void postPending();
    void insertStored(std::size_t position, VersionValues values, RecordId id,
                      const ProductOffer* offer = nullptr);
    void eraseStored(std::span<const std::size_t> positions);
    void recordChange(const ChangeLogEntry& entry);
    void postInsert();
    void postEdit();
    void cancelPending();
    void beginInsert(std::size_t row, std::optional<std::size_t> before);

    void step(std::ptrdiff_t rows);
    void deleteStored(std::size_t row);
    ProductVersionTexts textsOf(std::uint32_t index) const;
    void tellChange(ProductChangeKind kind, std::optional<std::uint32_t> beforeIndex,
                    std::optional<std::uint32_t> afterIndex) const;
    std::optional<std::size_t> findRow(const std::string& key) const;
    std::optional<std::size_t> findShortRow(const std::string& key);

    RegionalSettings settings_;
    TableState state_ = TableState::Inactive;
    // Every version in record-number order with the change log and the packet's extra fields,
    // as the next save writes them. Versions are found by index, never by address, since
    // `stored_.versions` and `stored_.texts` move when they grow.
    ProductData stored_;
    // The records in table order, as columns: the index of each one's version, its barcode
    // and its identity.
    std::vector<std::uint32_t> order_;
    BarcodeColumn barcodes_;
    std::vector<RecordId> ids_;
    RecordId nextId_ = 1;  // never reset, so no identity comes twice in a run
    // The positions of the records with barcodes of at most kShortBarcode bytes, as of the
    // opening and change count in `shortRowsAt_`.
    std::vector<std::uint32_t> shortRows_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> shortRowsAt_;
    std::uint64_t opened_ = 0;

    std::size_t current_ = 0;  // a row as rowCount() counts them; meaningless when empty
    bool bof_ = true;
    bool eof_ = true;
    std::uint64_t changes_ = 0;

    // The record in edit or insert: in edit it stands on `current_`, in insert it has its own
    // row at `current_`, shifting the records from there on down by one.
    PendingRecord pending_;
    RecordId pendingId_ = 0;
    bool modified_ = false;
    std::optional<std::size_t> currentBeforeInsert_;  // a position in `order_`

    std::function<void()> flush_;
    bool flushing_ = false;
    std::vector<ProductTableObserver*> observers_;
    ProductChangeListener* changeListener_ = nullptr;
    StoredChangeSink* storedChangeSink_ = nullptr;
    std::u16string changeAuthor_{kOperatorAuthor};
};

}  // namespace consulta::catalogue

// One run's hold on the product file, the same for the window program and the server: the
// file claimed (one run per product file, which keeps the two programs off each other's
// file), the table opened from it or from the built-in table with the change journal
// replayed over it, every change of the run made durable in the journal at the end of the
// event that made it, the journal compacted into the product file when it grows large or on
// request, and the table saved once at the end; and the shop's record beside it, told of
// every change of the table, closed after the save.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "catalogue/ChangeJournal.h"
#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "host/SlotGuard.h"
#include "record/ShopRecord.h"

namespace consulta::catalogue {
struct RegionalSettings;
}  // namespace consulta::catalogue

namespace consulta::host {

class ProductSession : private catalogue::StoredChangeSink {
public:
    // A journal past this size is compacted at the next event that ends outside a list.
    static constexpr std::uint64_t kCompactAtBytes = 64U << 20U;

    ProductSession(catalogue::ProductFile file, std::span<const unsigned char> builtin);
    ~ProductSession() override;
    ProductSession(const ProductSession&) = delete;
    ProductSession& operator=(const ProductSession&) = delete;

    // False when another run holds the file; then fileInUseText() says so. Also finishes a
    // save cut short by a kill. Throws FileError when that cannot be done.
    bool claim();
    // Opens the table from the file, or from the built-in table when there is none, with the
    // change journal replayed over it, and the shop's record in registro/ beside the file.
    // Throws what reading and binding throw (FileError, DatabaseError) and JournalError for
    // a journal that cannot be trusted; the product file is never changed.
    void open(const catalogue::RegionalSettings& settings);

    catalogue::ProductTable& table() { return table_; }
    // From open() on; the service reports to it.
    record::ShopRecord& record() { return *record_; }
    const catalogue::ProductFile& file() const { return file_; }

    // Where the session's own slots (the end of an event's changes, a compaction's end) run,
    // and where its lines go (the activity log). The lines of the start are told at once.
    void setSlotGuard(SlotGuard guard);
    void setNoticeSink(std::function<void(const QString&)> sink);
    // The size past which the journal compacts by itself (kCompactAtBytes unless set).
    void setCompactionBound(std::uint64_t bytes) { compactAtBytes_ = bytes; }

    // A list's changes count together (see ChangeJournal): beginList() with the author its
    // changes are made as, before the first, endList() once it is applied, which makes them
    // durable before the list counts as done. Throws FileError when the journal cannot be
    // written.
    void beginList(std::u16string author);
    void endList();
    // Every change so far on disk. Throws FileError.
    void makeDurable();

    // Saves the product file on a worker thread from a snapshot of the table and then empties
    // the journal, once no list is being applied; what the table does meanwhile stays in the
    // journal. A second request while one runs is one request.
    void compact();
    bool compacting() const { return worker_.joinable(); }
    const catalogue::ChangeJournal* journal() const { return journal_ ? &*journal_ : nullptr; }

    // The run's end: closes the table (a pending edit is dropped) and saves it when it
    // changed since the product file was last written, empties the journal, then writes out
    // and closes the record. Once: a second call does nothing. Throws FileError naming the
    // file (the record is closed all the same).
    catalogue::ProductFile::SaveOutcome closeAndSave();
    // The same when the toolkit is ending under the program: the table stays open and no view
    // is told anything; a failure or a file kept aside is said on standard error.
    void saveWithoutNotice() noexcept;

    // After the end: the record could not be written to its end (its last line went to
    // standard error), which the programs' exit status says.
    bool recordUnwrittenAtEnd() const { return recordUnwritten_; }

    // What the programs say when the file is another run's, and when the run's table went
    // beside a file that was replaced meanwhile.
    QString fileInUseText() const;
    QString keptFileText(const catalogue::ProductFile::SaveOutcome& outcome) const;

private:
    struct Compaction;

    void changeStored(const catalogue::ProductData& data, const catalogue::ChangeLogEntry& entry,
                      std::u16string_view author) override;
    void endOfEvent();
    void startCompaction();
    void finishCompaction();
    void waitForCompaction() noexcept;
    bool changedSinceSave() const;
    catalogue::ProductFile::SaveOutcome saveAndEmptyJournal();
    void tell(const QString& line) const;
    void closeRecord() noexcept;

    catalogue::ProductFile file_;
    std::span<const unsigned char> builtin_;
    catalogue::ProductTable table_;
    std::unique_ptr<record::ShopRecord> record_;
    std::optional<catalogue::ChangeJournal> journal_;
    QStringList startLines_;
    SlotGuard guard_;
    std::function<void(const QString&)> noticeSink_;
    // The end of the event that stored a change: a zero timer runs once the event is done.
    QObject context_;
    QTimer endOfEvent_;
    std::uint64_t compactAtBytes_ = kCompactAtBytes;
    bool compactionAsked_ = false;
    std::unique_ptr<Compaction> compaction_;
    std::thread worker_;
    bool saveDone_ = false;  // the one save of the run was made or tried
    bool recordUnwritten_ = false;
};

}  // namespace consulta::host

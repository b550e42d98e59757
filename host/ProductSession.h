// One run's hold on the product file, the same for the window program and the server: the
// file claimed (one run per product file, which keeps the two programs off each other's
// file), the table opened from it or from the built-in table, and saved once at the end;
// and the shop's record beside it, told of every change of the table, closed after the save.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <span>

#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "record/ShopRecord.h"

namespace consulta::catalogue {
struct RegionalSettings;
}  // namespace consulta::catalogue

namespace consulta::host {

class ProductSession {
public:
    ProductSession(catalogue::ProductFile file, std::span<const unsigned char> builtin);

    // False when another run holds the file; then fileInUseText() says so. Also finishes a
    // save cut short by a kill. Throws FileError when that cannot be done.
    bool claim();
    // Opens the table from the file, or from the built-in table when there is none, and the
    // shop's record in registro/ beside the file. Throws what reading and binding throw
    // (FileError, DatabaseError); the file is never changed. `meanwhile`, when given, runs on
    // the calling thread while the file is read on another: the window's fonts, which need
    // nothing of the table, are read in the same time.
    void open(const catalogue::RegionalSettings& settings, const std::function<void()>& meanwhile = {});

    catalogue::ProductTable& table() { return table_; }
    // From open() on; the service reports to it.
    record::ShopRecord& record() { return *record_; }
    const catalogue::ProductFile& file() const { return file_; }

    // The run's end: closes the table (a pending edit is dropped) and saves it when it
    // changed, then writes out and closes the record. Once: a second call does nothing.
    // Throws FileError naming the file (the record is closed all the same).
    catalogue::ProductFile::SaveOutcome closeAndSave();
    // The same when the toolkit is ending under the program: the table stays open and no view
    // is told anything; a failure or a file kept aside is said on standard error.
    void saveWithoutNotice() noexcept;

    // What the programs say when the file is another run's, and when the run's table went
    // beside a file that was replaced meanwhile.
    QString fileInUseText() const;
    QString keptFileText(const catalogue::ProductFile::SaveOutcome& outcome) const;

private:
    void closeRecord() noexcept;

    catalogue::ProductFile file_;
    std::span<const unsigned char> builtin_;
    catalogue::ProductTable table_;
    std::unique_ptr<record::ShopRecord> record_;
    bool saveDone_ = false;  // the one save of the run was made or tried
};

}  // namespace consulta::host

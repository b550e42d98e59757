#include "webconsole/ProductEdits.h"

#include <exception>
#include <utility>

#include "catalogue/CodePage.h"
#include "catalogue/ProductChange.h"
#include "catalogue/ProductTable.h"
#include "host/ProductSession.h"

namespace consulta::webconsole {

namespace {

using catalogue::ProductField;
using catalogue::ProductTable;

// The change is the caller's while it is made; then the table's changes are the operator's
// again, as after a list's step.
class AuthorFor {
public:
    AuthorFor(ProductTable& table, std::u16string author) : table_(table) {
        table_.setChangeAuthor(std::move(author));
    }
    ~AuthorFor() { table_.setChangeAuthor(std::u16string(catalogue::kOperatorAuthor)); }
    AuthorFor(const AuthorFor&) = delete;
    AuthorFor& operator=(const AuthorFor&) = delete;

private:
    ProductTable& table_;
};

// The record the window showed stays the one it shows: a find for the web's change moves the
// cursor only for the time of the change.
void showAgain(ProductTable& table, const std::optional<catalogue::RecordId>& shown) {
    if (!shown || table.currentRecordId() == shown) {
        return;
    }
    if (const std::optional<std::size_t> row = table.rowOfRecord(*shown)) {
        table.moveTo(*row);
    }
}

}  // namespace

ProductEdits::ProductEdits(host::ProductSession& session, const host::OperatorActivity& operatorActivity,
                           host::SlotGuard guard, std::chrono::milliseconds bound)
    : session_(session), operatorActivity_(operatorActivity), guard_(std::move(guard)), bound_(bound) {
    poll_.setSingleShot(true);
    poll_.setInterval(kPollInterval);
    connect(&poll_, &QTimer::timeout, this, [this] { guard_([this] { poll(); }); });
}

bool ProductEdits::operatorBusy() const {
    return operatorActivity_.isBusy() || session_.table().isEditing();
}

void ProductEdits::submit(ProductEdit edit, Done done) {
    if (waiting_.empty() && !operatorBusy()) {
        done(apply(edit));
        return;
    }
    waiting_.push_back({std::move(edit), std::move(done), Clock::now() + bound_});
    if (!poll_.isActive()) {
        poll_.start();
    }
}

void ProductEdits::poll() {
    const Clock::time_point now = Clock::now();
    while (!waiting_.empty() && waiting_.front().deadline <= now) {
        const Done done = std::move(waiting_.front().done);
        waiting_.pop_front();
        done(EditOutcome{EditOutcome::Result::TimedOut, std::nullopt, {}});
    }
    while (!waiting_.empty() && !operatorBusy()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        next.done(apply(next.edit));
    }
    if (!waiting_.empty()) {
        poll_.start();
    }
}

// A failure leaves the table in browse with the operator as its author, and is answered.
EditOutcome ProductEdits::apply(const ProductEdit& edit) {
    ProductTable& table = session_.table();
    EditOutcome outcome;
    try {
        outcome = edit.kind == ProductEdit::Kind::Put ? put(edit) : remove(edit);
    } catch (const std::exception& failure) {
        if (table.isEditing()) {
            table.cancel();
        }
        return EditOutcome{EditOutcome::Result::Failed, std::nullopt,
                           std::string("A alteração não foi feita: ") + failure.what()};
    }
    try {
        // On disk before the caller hears it was made.
        session_.makeDurable();
    } catch (const std::exception& failure) {
        return EditOutcome{
            EditOutcome::Result::Failed, std::nullopt,
            std::string("A alteração foi feita na tabela, mas não pôde ser gravada no diário: ") +
                failure.what()};
    }
    return outcome;
}

EditOutcome ProductEdits::put(const ProductEdit& edit) {
    ProductTable& table = session_.table();
    const AuthorFor author(table, edit.author);
    const std::optional<catalogue::RecordId> shown = table.currentRecordId();
    const bool found = table.find(edit.barcode);
    if (found) {
        table.edit();
    } else {
        table.append();
        table.setFieldText(ProductField::Barcode, edit.barcode);
    }
    table.setFieldText(ProductField::Description, edit.description);
    table.setFieldText(ProductField::Price, edit.priceText);
    table.post();
    showAgain(table, shown);
    return EditOutcome{found ? EditOutcome::Result::Updated : EditOutcome::Result::Inserted,
                       table.versionOfBarcode(catalogue::codepage::fromUtf16(edit.barcode)),
                       {}};
}

EditOutcome ProductEdits::remove(const ProductEdit& edit) {
    ProductTable& table = session_.table();
    const AuthorFor author(table, edit.author);
    const std::optional<catalogue::RecordId> shown = table.currentRecordId();
    if (!table.find(edit.barcode)) {
        return EditOutcome{EditOutcome::Result::NotFound, std::nullopt, {}};
    }
    const catalogue::RecordId deleted = *table.currentRecordId();
    if (shown != deleted) {
        showAgain(table, shown);
    }
    table.removeRecord(deleted);
    return EditOutcome{EditOutcome::Result::Deleted, std::nullopt, {}};
}

}  // namespace consulta::webconsole

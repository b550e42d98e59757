#include "host/ProductSession.h"

#include <exception>
#include <future>

#include "catalogue/RegionalSettings.h"
#include "host/StandardError.h"

namespace consulta::host {

ProductSession::ProductSession(catalogue::ProductFile file, std::span<const unsigned char> builtin)
    : file_(std::move(file)), builtin_(builtin) {}

bool ProductSession::claim() {
    return file_.claim();
}

void ProductSession::open(const catalogue::RegionalSettings& settings,
                          const std::function<void()>& meanwhile) {
    catalogue::ProductData data;
    if (meanwhile) {
        // Only the read: the table opened on this thread keeps its memory in this thread's
        // heap, where a second one would hold more of the process's memory. The future waits
        // for the worker on every way out, a throwing `meanwhile` included.
        std::future<catalogue::ProductData> reading =
            std::async(std::launch::async, [this] { return file_.load(builtin_); });
        meanwhile();
        data = reading.get();
    } else {
        data = file_.load(builtin_);
    }
    table_.setRegionalSettings(settings);
    table_.open(std::move(data));
    record_ = record::ShopRecord::besideProductFile(file_.folder());
    table_.setChangeListener(record_.get());
}

catalogue::ProductFile::SaveOutcome ProductSession::closeAndSave() {
    if (saveDone_) {
        return {};
    }
    saveDone_ = true;
    struct CloseRecordAfter {
        ProductSession& session;
        ~CloseRecordAfter() { session.closeRecord(); }
    } closeAfter{*this};
    table_.close();  // a pending edit is dropped, and the views let go of the rows
    return file_.saveIfChanged(table_);
}

// Last of all, so the service's end is in it; the signal and display-loss ends come here too.
void ProductSession::closeRecord() noexcept {
    if (record_) {
        table_.setChangeListener(nullptr);
        record_->close();
    }
}

void ProductSession::saveWithoutNotice() noexcept {
    if (saveDone_) {
        return;
    }
    saveDone_ = true;
    try {
        const catalogue::ProductFile::SaveOutcome outcome = file_.saveIfChanged(table_);
        if (outcome.kind == catalogue::ProductFile::SaveOutcome::Kind::SavedBeside) {
            writeErrorLine(keptFileText(outcome));
        }
    } catch (const std::exception& error) {
        writeErrorLine(QString::fromLocal8Bit(error.what()));
    }
    closeRecord();
}

QString ProductSession::fileInUseText() const {
    return QStringLiteral("Os produtos da pasta %1 já estão abertos em outra cópia do programa.")
        .arg(QString::fromStdString(file_.folder()));
}

QString ProductSession::keptFileText(const catalogue::ProductFile::SaveOutcome& outcome) const {
    return QStringLiteral(
               "O arquivo %1 foi alterado fora do programa enquanto ele estava aberto e foi mantido como "
               "está. "
               "Os produtos desta sessão foram gravados em %2.")
        .arg(QString::fromStdString(file_.path()), QString::fromStdString(outcome.writtenTo));
}

}  // namespace consulta::host

#include "host/ProductSession.h"

#include <exception>

#include "catalogue/RegionalSettings.h"
#include "host/StandardError.h"

namespace consulta::host {

ProductSession::ProductSession(catalogue::ProductFile file, std::span<const unsigned char> builtin)
    : file_(std::move(file)), builtin_(builtin) {}

bool ProductSession::claim() {
    return file_.claim();
}

void ProductSession::open(const catalogue::RegionalSettings& settings) {
    table_.setRegionalSettings(settings);
    table_.open(file_.load(builtin_));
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
        // A run must not end as if all were well while its record lies unwritten.
        if (const std::string text = record_->unwrittenAtEnd(); !text.empty()) {
            recordUnwritten_ = true;
            writeErrorLine(QString::fromStdString(text));
        }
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

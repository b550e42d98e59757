#include "host/ProductSession.h"

#include <unistd.h>

#include <exception>

#include "catalogue/FilePaths.h"
#include "catalogue/RegionalSettings.h"
#include "host/StandardError.h"

namespace consulta::host {

using catalogue::ChangeJournal;

// What a compaction's worker takes and hands back.
struct ProductSession::Compaction {
    catalogue::ProductData snapshot;
    ChangeJournal::Mark mark;
    ChangeJournal::Base savedBase;  // the snapshot's counts; the hash once it is saved
    std::string error;
};

ProductSession::ProductSession(catalogue::ProductFile file, std::span<const unsigned char> builtin)
    : file_(std::move(file)), builtin_(builtin) {
    endOfEvent_.setSingleShot(true);
    endOfEvent_.setInterval(0);
    QObject::connect(&endOfEvent_, &QTimer::timeout, &context_, [this] {
        const std::function<void()> slot = [this] { endOfEvent(); };
        guard_ ? guard_(slot) : slot();
    });
}

ProductSession::~ProductSession() {
    waitForCompaction();
}

bool ProductSession::claim() {
    return file_.claim();
}

void ProductSession::open(const catalogue::RegionalSettings& settings) {
    table_.setRegionalSettings(settings);
    catalogue::ProductData data = file_.load(builtin_);
    const std::string target = catalogue::filepaths::finalTarget(file_.path()).value_or(file_.path());
    const std::string journalPath =
        ChangeJournal::pathBeside(file_.folder(), catalogue::filepaths::nameOf(target));
    const ChangeJournal::Base base =
        ChangeJournal::baseOf(data, file_.readBuiltin(), file_.contentHash().value_or(0));
    ChangeJournal::Replay replay;
    try {
        journal_.emplace(ChangeJournal::open(journalPath, data, base, replay));
    } catch (const catalogue::JournalError&) {
        throw;
    } catch (const catalogue::FileError& error) {
        // A folder nothing can be written to: no save could keep the run's changes either.
        if (::access(file_.folder().c_str(), W_OK) == 0) {
            throw;
        }
        startLines_ << QStringLiteral(
                           "Sem diário de alterações (%1): as alterações desta sessão não "
                           "poderão ser gravadas.")
                           .arg(QString::fromLocal8Bit(error.what()));
    }
    const QString journalName = QString::fromStdString(journalPath);
    if (replay.tornBytes != 0) {
        startLines_ << QStringLiteral(
                           "O diário de alterações %1 terminava com uma alteração incompleta "
                           "(%2 bytes), que foi descartada.")
                           .arg(journalName)
                           .arg(replay.tornBytes);
    }
    if (replay.cutGroupChanges != 0) {
        startLines_ << QStringLiteral(
                           "O diário de alterações %1 terminava no meio de uma lista (%2 "
                           "alterações), que foi descartada; a lista ainda em importar/ será "
                           "aplicada de novo.")
                           .arg(journalName)
                           .arg(replay.cutGroupChanges);
    }
    if (replay.unsaved()) {
        startLines_ << QStringLiteral(
                           "A execução anterior terminou sem gravar %1: %2 alterações "
                           "recuperadas do diário de alterações.")
                           .arg(QString::fromStdString(file_.path()))
                           .arg(replay.replayed + replay.alreadySaved);
    }
    table_.open(std::move(data));
    table_.setStoredChangeSink(journal_ ? this : nullptr);
    record_ = record::ShopRecord::besideProductFile(file_.folder());
    table_.setChangeListener(record_.get());
    if (replay.unsaved() || replay.cutGroupChanges != 0) {
        std::string note = std::to_string(replay.replayed + replay.alreadySaved) +
                           " alterações recuperadas do diário de alterações";
        if (replay.cutGroupChanges != 0) {
            note += "; " + std::to_string(replay.cutGroupChanges) +
                    " alterações de uma lista interrompida descartadas (a lista é aplicada de novo)";
        }
        record_->previousRunUnsaved(note);
    }
}

void ProductSession::setSlotGuard(SlotGuard guard) {
    guard_ = std::move(guard);
}

void ProductSession::setNoticeSink(std::function<void(const QString&)> sink) {
    noticeSink_ = std::move(sink);
    for (const QString& line : startLines_) {
        tell(line);
    }
    startLines_.clear();
}

void ProductSession::tell(const QString& line) const {
    if (noticeSink_) {
        noticeSink_(line);
    } else {
        writeErrorLine(line);
    }
}

void ProductSession::changeStored(const catalogue::ProductData& data, const catalogue::ChangeLogEntry& entry,
                                  std::u16string_view author) {
    journal_->changeStored(data, entry, author);
    if (!endOfEvent_.isActive()) {
        endOfEvent_.start();
    }
}

// Once the event that stored changes is done: one sync for all of the operator's.
void ProductSession::endOfEvent() {
    if (!journal_) {
        return;
    }
    journal_->afterEvent();
    if (journal_->sizeInBytes() >= compactAtBytes_) {
        compact();
    }
}

void ProductSession::beginList(std::u16string author) {
    if (journal_) {
        // Its lines wait for the group's sync: a list a kill cuts short is taken again at the
        // next start, and recorded then.
        if (record_) {
            record_->holdProductChanges(author);
        }
        journal_->openGroup(std::move(author));
    }
}

void ProductSession::endList() {
    if (!journal_) {
        return;
    }
    journal_->closeGroup();
    if (record_) {
        record_->writeHeld();
    }
    if (compactionAsked_) {
        startCompaction();
    }
}

void ProductSession::makeDurable() {
    if (journal_) {
        journal_->makeDurable();
    }
}

void ProductSession::compact() {
    if (!journal_ || compacting()) {
        return;
    }
    compactionAsked_ = true;
    if (!journal_->groupOpen()) {
        startCompaction();
    }
}

void ProductSession::startCompaction() {
    compactionAsked_ = false;
    if (!journal_ || compacting() || journal_->changeCount() == 0 || saveDone_) {
        return;
    }
    if (file_.changedOnDisk()) {
        tell(QStringLiteral("O diário de alterações não foi compactado: o arquivo %1 foi alterado fora do "
                            "programa; as alterações continuam no diário.")
                 .arg(QString::fromStdString(file_.path())));
        return;
    }
    // The copy is the one part on this thread: memory copied in one pass, no text converted.
    compaction_ = std::make_unique<Compaction>();
    compaction_->snapshot = table_.storedData();
    compaction_->mark = journal_->mark();
    compaction_->savedBase = ChangeJournal::baseOf(compaction_->snapshot, false, 0);
    worker_ = std::thread([this, compaction = compaction_.get()] {
        try {
            compaction->savedBase.contentHash = file_.save(compaction->snapshot);
        } catch (const std::exception& error) {
            compaction->error = error.what();
        }
        compaction->snapshot = {};
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                const std::function<void()> slot = [this] { finishCompaction(); };
                guard_ ? guard_(slot) : slot();
            },
            Qt::QueuedConnection);
    });
}

// On this thread, once the worker is done (or at the end, which waits for it).
void ProductSession::finishCompaction() {
    if (!compaction_) {
        return;
    }
    worker_.join();
    const std::unique_ptr<Compaction> done = std::move(compaction_);
    if (!done->error.empty()) {
        tell(QStringLiteral("O diário de alterações não foi compactado: %1")
                 .arg(QString::fromLocal8Bit(done->error.c_str())));
        return;
    }
    file_.adoptSaved(done->savedBase.contentHash);
    journal_->rebase(done->savedBase, done->mark);
    tell(QStringLiteral("Diário de alterações compactado: %1 alterações gravadas em %2.")
             .arg(done->mark.changes)
             .arg(QString::fromStdString(file_.path())));
}

void ProductSession::waitForCompaction() noexcept {
    if (!compaction_) {
        return;
    }
    try {
        finishCompaction();
    } catch (const std::exception& error) {
        writeErrorLine(QString::fromLocal8Bit(error.what()));
    }
}

bool ProductSession::changedSinceSave() const {
    return journal_ ? journal_->changeCount() != 0 : table_.changeCount() != 0;
}

catalogue::ProductFile::SaveOutcome ProductSession::saveAndEmptyJournal() {
    catalogue::ProductFile::SaveOutcome outcome = file_.saveIfChanged(table_, changedSinceSave());
    if (journal_ && outcome.kind != catalogue::ProductFile::SaveOutcome::Kind::NotNeeded) {
        journal_->rebase(ChangeJournal::baseOf(table_.storedData(), false, outcome.contentHash),
                         journal_->mark());
    }
    // A list cut short by the end is in the saved file: it makes no change when taken again.
    // Saved beside, the file read next is the old one, and the list changes it anew.
    if (record_ && outcome.kind == catalogue::ProductFile::SaveOutcome::Kind::Saved) {
        record_->writeHeld();
    }
    return outcome;
}

catalogue::ProductFile::SaveOutcome ProductSession::closeAndSave() {
    if (saveDone_) {
        return {};
    }
    waitForCompaction();
    saveDone_ = true;
    struct CloseRecordAfter {
        ProductSession& session;
        ~CloseRecordAfter() { session.closeRecord(); }
    } closeAfter{*this};
    table_.close();  // a pending edit is dropped, and the views let go of the rows
    return saveAndEmptyJournal();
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
    waitForCompaction();
    saveDone_ = true;
    try {
        const catalogue::ProductFile::SaveOutcome outcome = saveAndEmptyJournal();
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

#include "console/ConsoleProgram.h"

#include <QApplication>
#include <cstdio>
#include <exception>

#include "console/Boxes.h"
#include "console/DisplayLossSave.h"
#include "console/ErrorGuard.h"
#include "console/MainWindow.h"
#include "host/RecordWatch.h"
#include "host/TerminationSignals.h"
#include "record/ShopRecord.h"
#include "service/ActivityLog.h"
#include "service/TerminalService.h"

#include "resources/BuiltinTable.h"

namespace consulta::console {

namespace {

// A signal ends the run as closing the window does, with its status.
constexpr int kClosedStatus = 0;

QString fileInUseText(const std::string& folder) {
    return QStringLiteral("Os produtos da pasta %1 já estão abertos em outra cópia do programa.")
        .arg(QString::fromStdString(folder));
}

QString keptFileText(const std::string& kept, const std::string& written) {
    return QStringLiteral(
               "O arquivo %1 foi alterado fora do programa enquanto ele estava aberto e foi mantido como "
               "está. "
               "Os produtos desta sessão foram gravados em %2.")
        .arg(QString::fromStdString(kept), QString::fromStdString(written));
}

void printLine(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

ConsoleProgram::ConsoleProgram(link::TerminalLink& link, catalogue::ProductFile file,
                               std::span<const unsigned char> builtin)
    : link_(link), file_(std::move(file)), builtin_(builtin) {}

// The table outlives the window, so the window is always gone first.
ConsoleProgram::~ConsoleProgram() {
    recordWatch_.reset();
    window_.reset();
    closeRecord();
}

bool ConsoleProgram::claimFile() {
    bool claimed = false;
    if (!errorguard::runFatal([this, &claimed] { claimed = file_.claim(); })) {
        return false;
    }
    if (!claimed) {
        fileInUse_ = true;
        const QString text = fileInUseText(file_.folder());
        printLine(text);
        boxes::showMessage(nullptr, text);
    }
    return claimed;
}

bool ConsoleProgram::createWindow() {
    if (!claimFile()) {
        return false;
    }
    const bool built = errorguard::runFatal([this] {
        openRecord();
        window_ = std::make_unique<MainWindow>(link_, table_, file_, builtin_);
    });
    // The built-in table, if it was the one read, is not read again.
    resources::releaseBuiltinInitialTablePages();
    if (built) {
        window_->service().setEvents(*record_);
        recordWatch_ = std::make_unique<host::RecordWatch>(
            *record_, [this](const record::RecordNotice& notice) { showRecordNotice(notice); });
        window_->runCreationSteps();
    }
    return built;
}

void ConsoleProgram::openRecord() {
    record_ = record::ShopRecord::besideProductFile(file_.folder());
    table_.setChangeListener(record_.get());
}

// A failing disk is said once, in the log and a box; its resumption in the log alone.
void ConsoleProgram::showRecordNotice(const record::RecordNotice& notice) {
    errorguard::run([this, &notice] {
        const QString text = QString::fromStdString(notice.text);
        window_->activityLog().appendLine(text.toStdU16String());
        if (notice.kind == record::RecordNotice::Kind::Failed) {
            boxes::showMessage(window_.get(), text);
        }
    });
}

// Last of all, so the save's own changes and the service's end are in it.
void ConsoleProgram::closeRecord() noexcept {
    if (record_) {
        table_.setChangeListener(nullptr);
        record_->close();
    }
}

catalogue::ProductFile::SaveOutcome ConsoleProgram::closeAndSaveOnce() {
    if (saveDone_) {
        return {};
    }
    saveDone_ = true;
    return file_.closeAndSave(table_);
}

bool ConsoleProgram::shutDown() {
    recordWatch_.reset();
    if (window_) {
        window_->hide();
        window_.reset();
    }
    catalogue::ProductFile::SaveOutcome outcome;
    const bool saved = errorguard::runAfterWindow([this, &outcome] { outcome = closeAndSaveOnce(); });
    closeRecord();
    if (outcome.kind == catalogue::ProductFile::SaveOutcome::Kind::SavedBeside) {
        const QString text = keptFileText(file_.path(), outcome.writtenTo);
        printLine(text);
        boxes::showMessage(nullptr, text);
    }
    return saved;
}

// No box and no notice to the table's views: the toolkit is ending. Standard error alone says
// what happened.
void ConsoleProgram::saveAfterDisplayLoss() noexcept {
    if (saveDone_) {
        return;
    }
    saveDone_ = true;
    try {
        const catalogue::ProductFile::SaveOutcome outcome = file_.saveIfChanged(table_);
        if (outcome.kind == catalogue::ProductFile::SaveOutcome::Kind::SavedBeside) {
            printLine(keptFileText(file_.path(), outcome.writtenTo));
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    closeRecord();
}

int ConsoleProgram::run() {
    // exit(), not quit(): quit() asks every window to close, which one may refuse; exit() ends
    // every running loop at once, an open box's included (its exec() returns 0, which no
    // caller takes for OK), and a box opened after it returns at once.
    host::TerminationSignals terminationSignals([] { QApplication::exit(kClosedStatus); });
    if (!createWindow()) {
        return fileInUse_ ? kFileInUse : kBuildFailed;
    }
    DisplayLossSave displayLoss([this] { saveAfterDisplayLoss(); });
    int status = kClosedStatus;
    // A signal answered inside a box of the creation steps has already asked for the end.
    if (!terminationSignals.received()) {
        window_->show();
        status = QApplication::exec();
    }
    if (!shutDown()) {
        return kSaveFailed;
    }
    return status;
}

}  // namespace consulta::console

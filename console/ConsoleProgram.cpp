#include "console/ConsoleProgram.h"

#include <QApplication>
#include <cstdio>
#include <exception>

#include "console/Boxes.h"
#include "console/DisplayLossSave.h"
#include "console/ErrorGuard.h"
#include "console/MainWindow.h"
#include "console/WindowActivity.h"
#include "host/ImportFolder.h"
#include "host/TerminationSignals.h"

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
    importFolder_.reset();
    window_.reset();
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
    const bool built = errorguard::runFatal(
        [this] { window_ = std::make_unique<MainWindow>(link_, table_, file_, builtin_); });
    // The built-in table, if it was the one read, is not read again.
    resources::releaseBuiltinInitialTablePages();
    if (built) {
        window_->runCreationSteps();
        startImportFolder();
    }
    return built;
}

void ConsoleProgram::startImportFolder() {
    activity_ = std::make_unique<WindowActivity>(table_);
    importFolder_ =
        std::make_unique<host::ImportFolder>(table_, window_->activityLog(), *activity_,
                                             catalogue::csv::ListFolder::besideProductFile(file_.path()),
                                             host::ImportFolder::maxDeletedPercentFromEnvironment());
    importFolder_->start();
}

catalogue::ProductFile::SaveOutcome ConsoleProgram::closeAndSaveOnce() {
    if (saveDone_) {
        return {};
    }
    saveDone_ = true;
    return file_.closeAndSave(table_);
}

bool ConsoleProgram::shutDown() {
    importFolder_.reset();
    if (window_) {
        window_->hide();
        window_.reset();
    }
    catalogue::ProductFile::SaveOutcome outcome;
    const bool saved = errorguard::runAfterWindow([this, &outcome] { outcome = closeAndSaveOnce(); });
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

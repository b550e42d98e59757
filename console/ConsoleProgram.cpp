#include "console/ConsoleProgram.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>
#include <optional>

#include "console/Boxes.h"
#include "console/DisplayLossSave.h"
#include "console/ErrorGuard.h"
#include "console/MainWindow.h"
#include "console/WindowActivity.h"
#include "host/LocaleSettings.h"
#include "host/ProgramWiring.h"
#include "host/StandardError.h"
#include "host/TerminationSignals.h"
#include "service/ActivityLog.h"
#include "service/TerminalService.h"
#include "webconsole/WebConsole.h"

#include "resources/BuiltinTable.h"

namespace consulta::console {

namespace {

// A signal ends the run as closing the window does, with its status.
constexpr int kClosedStatus = host::exitstatus::kNormalEnd;

}  // namespace

ConsoleProgram::ConsoleProgram(link::TerminalLink& link, catalogue::ProductFile file,
                               std::span<const unsigned char> builtin)
    : link_(link), session_(std::move(file), builtin) {}

// The table outlives the window, so the window is always gone first.
ConsoleProgram::~ConsoleProgram() {
    webConsole_.reset();
    wiring_.reset();
    window_.reset();
}

bool ConsoleProgram::claimFile() {
    bool claimed = false;
    if (!errorguard::runFatal([this, &claimed] { claimed = session_.claim(); })) {
        return false;
    }
    if (!claimed) {
        fileInUse_ = true;
        const QString text = session_.fileInUseText();
        host::writeErrorLine(text);
        boxes::showMessage(nullptr, text);
    }
    return claimed;
}

bool ConsoleProgram::createWindow() {
    if (!claimFile()) {
        return false;
    }
    // The table is opened before the window is shown; a file that cannot be read ends the
    // start in the fatal box, with no window. The fonts are read and the window is built while
    // the file is: nothing the window builds before it is shown reads the table.
    const bool built = errorguard::runFatal([this] {
        session_.open(host::regionalSettingsOf(QLocale()), [this] {
            MainWindow::loadFonts();
            window_ = std::make_unique<MainWindow>(link_, session_.table());
        });
    });
    if (!built) {
        window_.reset();
    }
    // The built-in table, if it was the one read, is not read again.
    resources::releaseBuiltinInitialTablePages();
    if (built) {
        window_->runCreationSteps();
        wire();
    }
    return built;
}

// The record's notices go to the log, and a failing disk shows in the monitor page's status
// line until writing resumes. Never a box: an unattended till would hold back its lists until
// someone closed it.
void ConsoleProgram::wire() {
    activity_ = std::make_unique<WindowActivity>(session_.table());
    wiring_ = std::make_unique<host::ProgramWiring>(
        session_, window_->service(), window_->activityLog(), *activity_, &errorguard::runTick,
        [this](const audit::AuditNotice& notice) {
            if (notice.kind == audit::AuditNotice::Kind::Failed) {
                window_->showAuditTrouble(QString::fromStdString(notice.text));
            } else if (notice.kind == audit::AuditNotice::Kind::Resumed) {
                window_->showAuditTrouble({});
            }
        });
    // Its certificate and TLS set-up cost more than building the window: it starts once the
    // window is on the screen.
    window_->afterFirstPaint([this] {
        webConsole_ =
            webconsole::WebConsole::startedFor({session_, window_->service(), window_->activityLog(), link_,
                                                *activity_, &errorguard::runTick, *wiring_});
    });
}

bool ConsoleProgram::shutDown() {
    webConsole_.reset();
    wiring_.reset();
    if (window_) {
        window_->hide();
        window_.reset();
    }
    catalogue::ProductFile::SaveOutcome outcome;
    const bool saved = errorguard::runAfterWindow([this, &outcome] { outcome = session_.closeAndSave(); });
    if (outcome.kind == catalogue::ProductFile::SaveOutcome::Kind::SavedBeside) {
        const QString text = session_.keptFileText(outcome);
        host::writeErrorLine(text);
        boxes::showMessage(nullptr, text);
    }
    return saved;
}

int ConsoleProgram::run() {
    // exit(), not quit(): quit() asks every window to close, which one may refuse; exit() ends
    // every running loop at once, an open box's included (its exec() returns 0, which no
    // caller takes for OK), and a box opened after it returns at once.
    std::optional<host::TerminationSignals> caught;
    if (!errorguard::runFatal([&caught] { caught.emplace([] { QApplication::exit(kClosedStatus); }); })) {
        return kBuildFailed;
    }
    const host::TerminationSignals& terminationSignals = *caught;
    if (!createWindow()) {
        return fileInUse_ ? kFileInUse : kBuildFailed;
    }
    // No box and no notice to the table's views: the toolkit is ending.
    DisplayLossSave displayLoss([this] { session_.saveWithoutNotice(); });
    int status = kClosedStatus;
    // A signal answered inside a box of the creation steps has already asked for the end.
    if (!terminationSignals.received()) {
        window_->show();
        // From the event loop, as the operator's click comes: a refused start's box opens
        // over the window that is shown, not before it.
        if (startService_) {
            QTimer::singleShot(0, window_.get(), [this] { window_->pressStartButton(); });
        }
        status = QApplication::exec();
    }
    if (!shutDown()) {
        return kSaveFailed;
    }
    if (status == kClosedStatus && session_.recordUnwrittenAtEnd()) {
        return host::exitstatus::kRecordNotWritten;
    }
    return status;
}

}  // namespace consulta::console

// The program from entry to exit: claims the product file (one run at a time) and opens the
// product table from it, builds the one window over that table, runs its creation handler,
// shows it (and presses "Iniciar" when asked to start the service), delivers events, and at
// shut-down lets the window disappear before the product table is closed and saved. Closing
// the window, SIGTERM, SIGHUP and SIGINT all end the run that way; when the display goes
// away, the toolkit ends the process after the table is saved.
#pragma once

#include <memory>
#include <span>

#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "host/ExitStatus.h"
#include "host/ProductSession.h"

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::host {
class ProgramWiring;
}  // namespace consulta::host

namespace consulta::webconsole {
class WebConsole;
}  // namespace consulta::webconsole

namespace consulta::console {

class MainWindow;
class WindowActivity;

class ConsoleProgram {
public:
    // Exit statuses besides the event loop's own (0 for a normal end).
    static constexpr int kBuildFailed = host::exitstatus::kNotStarted;
    static constexpr int kSaveFailed = host::exitstatus::kSaveFailed;
    static constexpr int kFileInUse = host::exitstatus::kFileInUse;

    ConsoleProgram(link::TerminalLink& link, catalogue::ProductFile file,
                   std::span<const unsigned char> builtin);
    ~ConsoleProgram();

    // For run(): once the window is shown, "Iniciar" is pressed as the operator would press
    // it, with the same log lines, and the same box when the link refuses.
    void setStartService(bool start) { startService_ = start; }

    // Claims the product file, opens the table, builds the window and runs its creation
    // steps. False when another run holds the file (a box and a line on standard error say
    // so) or opening or building failed (the fatal error box has been shown); there is no
    // window then.
    bool createWindow();
    MainWindow* window() const { return window_.get(); }

    // Hides and destroys the window, then closes the table and saves it when it changed. A
    // failed save is shown in an error box and on standard error; false then. When the file
    // on disk was changed by another program meanwhile, a box and standard error say which
    // file holds what.
    bool shutDown();

    // The whole run: the exit status (kBuildFailed, kSaveFailed, kFileInUse or the loop's).
    int run();

    catalogue::ProductTable& table() { return session_.table(); }
    host::ProductSession& session() { return session_; }
    // The shop's record of the run, from createWindow() on.
    audit::AuditTrail& auditTrail() { return session_.record(); }

private:
    bool claimFile();
    void wire();

    link::TerminalLink& link_;
    host::ProductSession session_;
    std::unique_ptr<MainWindow> window_;
    // Whether the operator is busy, for the import folder: outlives the wiring.
    std::unique_ptr<WindowActivity> activity_;
    // The record's notices, the import folder and the journal's lines in the window: goes
    // before it.
    std::unique_ptr<host::ProgramWiring> wiring_;
    // Writes to the window's log and will change the table: goes before the wiring.
    std::unique_ptr<webconsole::WebConsole> webConsole_;
    bool fileInUse_ = false;
    bool startService_ = false;
};

}  // namespace consulta::console

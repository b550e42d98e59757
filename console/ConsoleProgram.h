// The program from entry to exit: claims the product file (one run at a time), builds the one
// window (opening the product table while it is built), runs its creation handler, shows it,
// delivers events, and at shut-down lets the window disappear before the product table is
// closed and saved. Closing the window, SIGTERM, SIGHUP and SIGINT all end the run that way;
// when the display goes away, the toolkit ends the process after the table is saved.
#pragma once

#include <memory>
#include <span>

#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::host {
class ImportFolder;
}  // namespace consulta::host

namespace consulta::console {

class MainWindow;
class WindowActivity;

class ConsoleProgram {
public:
    // Exit statuses besides the event loop's own (0 for a normal end).
    static constexpr int kBuildFailed = 1;
    static constexpr int kSaveFailed = 2;
    static constexpr int kFileInUse = 3;

    ConsoleProgram(link::TerminalLink& link, catalogue::ProductFile file,
                   std::span<const unsigned char> builtin);
    ~ConsoleProgram();

    // Claims the product file, builds the window and runs its creation steps. False when
    // another run holds the file (a box and a line on standard error say so) or building
    // failed (the fatal error box has been shown); there is no window then.
    bool createWindow();
    MainWindow* window() const { return window_.get(); }

    // Hides and destroys the window, then closes the table and saves it when it changed. A
    // failed save is shown in an error box and on standard error; false then. When the file
    // on disk was changed by another program meanwhile, a box and standard error say which
    // file holds what.
    bool shutDown();

    // The whole run: the exit status (kBuildFailed, kSaveFailed, kFileInUse or the loop's).
    int run();

    catalogue::ProductTable& table() { return table_; }

private:
    bool claimFile();
    void startImportFolder();
    catalogue::ProductFile::SaveOutcome closeAndSaveOnce();
    void saveAfterDisplayLoss() noexcept;

    link::TerminalLink& link_;
    catalogue::ProductFile file_;
    std::span<const unsigned char> builtin_;
    catalogue::ProductTable table_;
    std::unique_ptr<MainWindow> window_;
    // The import folder writes to the window's log, so it goes before the window.
    std::unique_ptr<WindowActivity> activity_;
    std::unique_ptr<host::ImportFolder> importFolder_;
    bool fileInUse_ = false;
    bool saveDone_ = false;  // the one save of the run was made or tried
};

}  // namespace consulta::console

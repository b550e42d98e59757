// The program from entry to exit: builds the one window (opening the product table while it
// is built), runs its creation handler, shows it, delivers events, and at shut-down lets the
// window disappear before the product table is closed and saved.
#pragma once

#include <memory>
#include <span>

#include "ProductFile.h"
#include "ProductTable.h"

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::console {

class MainWindow;

class ConsoleProgram {
public:
    ConsoleProgram(link::TerminalLink& link, catalogue::ProductFile file,
                   std::span<const unsigned char> builtin);
    ~ConsoleProgram();

    // Builds the window and runs its creation steps. False when building failed: the fatal error box
    // has been shown and there is no window.
    bool createWindow();
    MainWindow* window() const { return window_.get(); }

    // Hides and destroys the window, then closes the table and saves it when it changed. A
    // failed save is shown in an error box and on standard error; false then.
    bool shutDown();

    // The whole run: the exit status (1 when the window could not be built, 2 when the changes
    // could not be saved).
    int run();

    catalogue::ProductTable& table() { return table_; }

private:
    link::TerminalLink& link_;
    catalogue::ProductFile file_;
    std::span<const unsigned char> builtin_;
    catalogue::ProductTable table_;
    std::unique_ptr<MainWindow> window_;
};

}  // namespace consulta::console

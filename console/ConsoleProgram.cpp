#include "ConsoleProgram.h"

#include <QApplication>

#include "ErrorGuard.h"
#include "MainWindow.h"

namespace consulta::console {

namespace {
constexpr int kBuildFailed = 1;
constexpr int kSaveFailed = 2;
}  // namespace

ConsoleProgram::ConsoleProgram(link::TerminalLink& link, catalogue::ProductFile file,
                               std::span<const unsigned char> builtin)
    : link_(link), file_(std::move(file)), builtin_(builtin) {}

// The table outlives the window, so the window is always gone first.
ConsoleProgram::~ConsoleProgram() {
    window_.reset();
}

bool ConsoleProgram::createWindow() {
    const bool built = errorguard::runFatal(
        [this] { window_ = std::make_unique<MainWindow>(link_, table_, file_, builtin_); });
    if (built) {
        window_->runCreationSteps();
    }
    return built;
}

bool ConsoleProgram::shutDown() {
    if (window_) {
        window_->hide();
        window_.reset();
    }
    return errorguard::runAfterWindow([this] { file_.closeAndSave(table_); });
}

int ConsoleProgram::run() {
    if (!createWindow()) {
        return kBuildFailed;
    }
    window_->show();
    const int status = QApplication::exec();
    if (!shutDown()) {
        return kSaveFailed;
    }
    return status;
}

}  // namespace consulta::console

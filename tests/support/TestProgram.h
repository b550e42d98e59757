// The program as window tests and tools run it: over a link of their own, with the product
// file in a fresh temporary folder, so at start-up there is no file and the built-in table is
// opened, and a save at shut-down writes the file there.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "catalogue/ProductFile.h"
#include "console/ConsoleProgram.h"
#include "console/MainWindow.h"

#include "resources/BuiltinTable.h"

namespace consulta::testing {

// Runs the event loop until the window's first paint has had the pages not shown built (the
// product page is the last), for at most a few seconds.
inline bool waitForAllPages(console::MainWindow& window) {
    const QDeadlineTimer deadline(5000);
    while (window.findChild<QWidget*>(QStringLiteral("TabProdutos")) == nullptr) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class TestProgram {
public:
    explicit TestProgram(link::TerminalLink& link)
        : program_(link, catalogue::ProductFile(productFilePath().toStdString()),
                   resources::builtinInitialTable()) {}

    // Builds the window, runs its creation steps, shows it and waits for all its pages (the
    // program builds those not shown behind the first paint); false when there is no folder,
    // the window could not be built or its pages did not come.
    bool start() {
        if (!folder_.isValid() || !program_.createWindow()) {
            return false;
        }
        window().show();
        return waitForAllPages(window());
    }

    console::ConsoleProgram& program() { return program_; }
    console::MainWindow& window() { return *program_.window(); }
    QString productFilePath() const { return folder_.filePath(QStringLiteral("DBProdutos.xml")); }

private:
    QTemporaryDir folder_;
    console::ConsoleProgram program_;
};

}  // namespace consulta::testing

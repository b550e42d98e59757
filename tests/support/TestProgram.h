// The program as window tests and tools run it: over a link of their own, with the product
// file in a fresh temporary folder, so at start-up there is no file and the built-in table is
// opened, and a save at shut-down writes the file there.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "catalogue/ProductFile.h"
#include "console/ConsoleProgram.h"
#include "console/MainWindow.h"

#include "resources/BuiltinTable.h"

namespace consulta::testing {

class TestProgram {
public:
    explicit TestProgram(link::TerminalLink& link)
        : program_(link, catalogue::ProductFile(productFilePath().toStdString()),
                   resources::builtinInitialTable()) {}

    // Builds the window, runs its creation steps and shows it; false when there is no folder
    // or the window could not be built.
    bool start() {
        if (!folder_.isValid() || !program_.createWindow()) {
            return false;
        }
        window().show();
        return true;
    }

    console::ConsoleProgram& program() { return program_; }
    console::MainWindow& window() { return *program_.window(); }
    QString productFilePath() const { return folder_.filePath(QStringLiteral("DBProdutos.xml")); }

private:
    QTemporaryDir folder_;
    console::ConsoleProgram program_;
};

}  // namespace consulta::testing

/*
 * Runs the real program, window included, on a product file in a folder of its own and a free
 * loopback port, with simulator processes as terminals. The constructor prepares file, environment
 * and box hook before it builds the program; the destructor ends the terminals first, then the
 * program, then the hook.
 */
#include "tests/acceptance/LoopbackShop.h"

#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "catalogue/ProductFile.h"
#include "console/Boxes.h"
#include "console/MainWindow.h"
#include "tests/support/FreePort.h"
#include "tests/support/WindowParts.h"

#include "resources/BuiltinTable.h"

namespace consulta::testing {

LoopbackShop::LoopbackShop(const QByteArray& productFile) : port_(freeLoopbackPort()) {
    QFile file(productFilePath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(productFile);
    }
    file.close();
    // Process-wide, so a later shop overwrites it; child processes inherit it too.
    qputenv("TERMLINK_PORT", QByteArray::number(port_));
    qputenv("TERMLINK_BIND", "127.0.0.1");
    // Records each box's text and presses its default button, so no box waits for a user.
    console::boxes::setOpenedHook([this](console::boxes::Kind, QMessageBox& box) {
        boxes_ << box.text();
        box.defaultButton()->click();
    });
    program_ = std::make_unique<console::ConsoleProgram>(
        link_, catalogue::ProductFile(productFilePath().toStdString()), resources::builtinInitialTable());
    if (program_->createWindow()) {
        window().show();
    }
}

LoopbackShop::~LoopbackShop() {
    for (const auto& terminal : terminals_) {
        if (terminal->state() != QProcess::NotRunning) {
            terminal->kill();
            terminal->waitForFinished(5000);
        }
    }
    // The hook outlasts the program, so a box opened during teardown is still answered; it
    // captures this and must not outlive the shop.
    program_.reset();
    console::boxes::setOpenedHook({});
}

QString LoopbackShop::productFilePath() const {
    return dir_.filePath(QString::fromLatin1(catalogue::ProductFile::kFileName));
}

// The button toggles: called while the service runs, this stops it and returns false.
bool LoopbackShop::startService() const {
    auto& startStop = part<QPushButton>(window(), "BtnIniciar");
    startStop.click();
    return startStop.text() == QStringLiteral("Parar");
}

QProcess& LoopbackShop::startTerminal(const QStringList& arguments) {
    auto terminal = std::make_unique<QProcess>();
    terminal->start(QStringLiteral(TERMSIM),
                    arguments + QStringList{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                            QStringLiteral("--port"), QString::number(port_)});
    // Pointers are stored, so references handed out earlier stay valid as the list grows.
    terminals_.push_back(std::move(terminal));
    return *terminals_.back();
}

QList<int> LoopbackShop::connectedSockets() {
    QList<int> sockets;
    for (const link::ConnectedTerminal& terminal : link_.connectedTerminals()) {
        sockets << terminal.socket;
    }
    return sockets;
}

QStringList LoopbackShop::logLines() const {
    return part<QPlainTextEdit>(window(), "MemoRecv")
        .toPlainText()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace consulta::testing

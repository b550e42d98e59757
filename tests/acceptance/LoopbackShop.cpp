#include "tests/acceptance/LoopbackShop.h"

#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "catalogue/ProductFile.h"
#include "console/Boxes.h"
#include "console/MainWindow.h"
#include "tests/support/CaughtStandardError.h"
#include "tests/support/TestProgram.h"
#include "tests/support/WindowParts.h"

#include "resources/BuiltinTable.h"

namespace consulta::testing {

LoopbackShop::LoopbackShop(const QByteArray& productFile) : caught_(std::make_unique<CaughtStandardError>()) {
    QFile file(productFilePath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(productFile);
    }
    file.close();
    // A port the system picks, which the library names on standard error once it listens.
    qputenv("TERMLINK_PORT", "0");
    qputenv("TERMLINK_BIND", "127.0.0.1");
    console::boxes::setOpenedHook([this](console::boxes::Kind, QMessageBox& box) {
        boxes_ << box.text();
        box.defaultButton()->click();
    });
    program_ = std::make_unique<console::ConsoleProgram>(
        link_, catalogue::ProductFile(productFilePath().toStdString()), resources::builtinInitialTable());
    if (program_->createWindow()) {
        window().show();
        testing::waitForAllPages(window());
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

bool LoopbackShop::startService() const {
    auto& startStop = part<QPushButton>(window(), "BtnIniciar");
    startStop.click();
    port_ = pickedPort(caught_->text(), "terminals' port");
    webPort_ = pickedPort(caught_->text(), "web port");
    // For the terminals started from here on, which read the port there too.
    qputenv("TERMLINK_PORT", QByteArray::number(port_));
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

// A shop on loopback for end-to-end tests: the real window over the real terminal library,
// started from a product file of the test's own in a temporary folder, with terminal
// simulators as child processes on a free port of 127.0.0.1.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "console/ConsoleProgram.h"
#include "link/TerminalLink.h"

namespace consulta::console {
class MainWindow;
}  // namespace consulta::console

namespace consulta::testing {

class CaughtStandardError;

class LoopbackShop {
public:
    // Writes `productFile` as DBProdutos.xml, points the library at a loopback port the
    // system picks and builds the window. Every box is recorded and answered with its default button.
    explicit LoopbackShop(const QByteArray& productFile);
    // Ends the terminals still running, then the program (without saving if not shut down).
    ~LoopbackShop();

    bool built() const { return program_->window() != nullptr; }
    console::MainWindow& window() const { return *program_->window(); }
    console::ConsoleProgram& program() const { return *program_; }
    QString productFilePath() const;
    const QStringList& boxes() const { return boxes_; }

    // Clicks "Iniciar"; true once the caption reads "Parar".
    bool startService() const;
    // The web port the library took once started, when TERMLINK_WEB_PORT=any asked it to pick
    // one; 0 otherwise.
    quint16 webPort() const { return webPort_; }
    // Starts `termsim` with `arguments` against the shop's port.
    QProcess& startTerminal(const QStringList& arguments);
    // The sockets of the terminals the library holds now, in its slot order.
    QList<int> connectedSockets();
    int connectedCount() { return static_cast<int>(connectedSockets().size()); }
    // The activity log, one entry per line.
    QStringList logLines() const;

private:
    QTemporaryDir dir_;
    // The process's standard error, where the library says which port it took.
    std::unique_ptr<CaughtStandardError> caught_;
    mutable quint16 port_ = 0;
    mutable quint16 webPort_ = 0;
    QStringList boxes_;
    link::LibraryTerminalLink link_;
    std::unique_ptr<console::ConsoleProgram> program_;
    std::vector<std::unique_ptr<QProcess>> terminals_;
};

}  // namespace consulta::testing

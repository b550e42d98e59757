// The window program started to serve at once (--start-service, as the autostart entry starts
// it): the whole run as main() makes it, over the real terminal library on a loopback port,
// with a terminal simulator asking once the service is up. The library's server lives as long
// as the process, so the cases run in an order that leaves it unstarted until the last one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "catalogue/ProductFile.h"
#include "common/UniqueFd.h"
#include "console/Boxes.h"
#include "console/ConsoleProgram.h"
#include "console/MainWindow.h"
#include "link/TerminalLink.h"
#include "tests/support/CaughtStandardError.h"
#include "tests/support/WindowParts.h"

#include "resources/BuiltinTable.h"

using namespace consulta;
using namespace consulta::testing;

namespace {

constexpr int kGenerous = 20000;

QStringList logLines(const console::MainWindow& window) {
    return part<QPlainTextEdit>(window, "MemoRecv")
        .toPlainText()
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString startCaption(const console::MainWindow& window) {
    return part<QPushButton>(window, "BtnIniciar").text();
}

// One run of the program, on `port` (0: one the system picks; `watch` gets the one the library
// took, once it says): `watch` is called every 20 ms while the window is shown, and ends the
// run by returning true (the window is then closed, as the operator closes it).
struct Run {
    int status = -1;
    QStringList boxes;
};

Run runProgram(bool startService, quint16 port,
               const std::function<bool(console::MainWindow&, quint16 port)>& watch) {
    QTemporaryDir dir;
    const CaughtStandardError caught;
    qputenv("TERMLINK_PORT", QByteArray::number(port));
    qputenv("TERMLINK_BIND", "127.0.0.1");
    Run run;
    console::boxes::setOpenedHook([&run](console::boxes::Kind, QMessageBox& box) {
        run.boxes << box.text();
        box.defaultButton()->click();
    });
    link::LibraryTerminalLink link;
    console::ConsoleProgram program(link,
                                    catalogue::ProductFile(dir.filePath("DBProdutos.xml").toStdString()),
                                    resources::builtinInitialTable());
    program.setStartService(startService);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        console::MainWindow* window = program.window();
        const quint16 listening = port != 0 ? port : pickedPort(caught.text(), "terminals' port");
        if (window != nullptr && window->isVisible() && watch(*window, listening)) {
            poll.stop();
            window->close();
        }
    });
    poll.start(20);
    // Nothing may keep a failing case from ending.
    QTimer::singleShot(kGenerous, qApp, [] { QApplication::exit(99); });
    run.status = program.run();
    console::boxes::setOpenedHook({});
    return run;
}

}  // namespace

class StartServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Without the option the window waits for the operator's click, as it always did.
    void withoutTheOptionNothingStarts() {
        int polls = 0;
        QStringList lines;
        QString caption;
        const Run run = runProgram(false, 0, [&](console::MainWindow& window, quint16) {
            lines = logLines(window);
            caption = startCaption(window);
            // Well past the moment a pressed start would have shown (half a second).
            return ++polls >= 25;
        });
        QCOMPARE(run.status, 0);
        QVERIFY(run.boxes.isEmpty());
        QCOMPARE(lines.size(), 1);
        QCOMPARE(caption, QStringLiteral("Iniciar"));
    }

    // A port that is taken: the start fails as a click's would, with its log line and box, and
    // the window stays up in the stopped state.
    void aTakenPortGivesTheLogLineAndBoxOfAClick() {
        // Held by the test all along: a port the system picked for it.
        common::UniqueFd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QCOMPARE(::bind(taken.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(taken.get(), 1), 0);
        QCOMPARE(::getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        QStringList lines;
        QString caption;
        const Run run = runProgram(true, ntohs(address.sin_port), [&](console::MainWindow& window, quint16) {
            lines = logLines(window);
            caption = startCaption(window);
            return lines.size() >= 2;
        });
        QCOMPARE(run.status, 0);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("Versão da DLL: ")));
        QCOMPARE(lines[1], QStringLiteral("Erro inicializando servidor."));
        QCOMPARE(caption, QStringLiteral("Iniciar"));
        QCOMPARE(run.boxes, QStringList{QStringLiteral("Erro inicializando servidor.")});
    }

    // With the option the service starts with no click: the click's log line, the running
    // caption, and a terminal gets its answer.
    void theOptionStartsTheServiceAndTerminalsAreAnswered() {
        QProcess terminal;
        QStringList lines;
        QString captionWhenStarted;
        const Run run = runProgram(true, 0, [&](console::MainWindow& window, quint16 port) {
            lines = logLines(window);
            if (terminal.program().isEmpty() &&
                lines.contains(QStringLiteral("Servidor inicializado com sucesso."))) {
                captionWhenStarted = startCaption(window);
                terminal.start(
                    QStringLiteral(TERMSIM),
                    {QStringLiteral("query"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"), QString::number(port), QStringLiteral("2582136014048")});
            }
            return lines.size() >= 3;
        });
        QVERIFY(terminal.state() == QProcess::NotRunning || terminal.waitForFinished(kGenerous));
        QCOMPARE(run.status, 0);
        QVERIFY(run.boxes.isEmpty());
        QCOMPARE(captionWhenStarted, QStringLiteral("Parar"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], QStringLiteral("Servidor inicializado com sucesso."));
        QVERIFY2(lines[2].endsWith(QStringLiteral(" -> 2582136014048|CAFÉ BOM GOST 500G|32.69")),
                 qPrintable(lines[2]));
        QCOMPARE(terminal.readAllStandardOutput(), QByteArray("FOUND\tCAFÉ BOM GOST 500G\t32.69\n"));
    }
};

QTEST_MAIN(StartServiceTest)
#include "StartServiceTest.moc"

// Grabs each page of the main window into PNG files, with the service started against a
// scripted link so the log and the terminal list show something: tools/screenshots.sh.
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <utility>

#include "console/MainWindow.h"
#include "tests/support/ScriptedTerminalLink.h"
#include "tests/support/TestProgram.h"
#include "tests/support/WindowParts.h"

int main(int argc, char** argv) {
    using namespace consulta::console;
    using namespace consulta::testing;
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    ScriptedTerminalLink link;
    link.connect(0x0A000007, 512);
    link.connect(0x0A000008, 513);
    link.connect(0xC0A8010C, 1027);
    link.queueBarcode(u"10.0.0.7", 512, u"2582136014048");  // in the built-in table
    link.queueBarcode(u"10.0.0.8", 513, u"0000000000000");
    TestProgram program(link);
    if (!program.start()) {
        return 1;
    }
    MainWindow& window = program.window();
    QTest::mouseClick(&part<QPushButton>(window, "BtnIniciar"), Qt::LeftButton);
    QTest::qWait(3300);
    const std::pair<MainWindow::Page, const char*> pages[] = {
        {MainWindow::Page::Monitor, "monitor"},
        {MainWindow::Page::Messages, "mensagens"},
        {MainWindow::Page::Products, "produtos"},
    };
    for (const auto& [page, name] : pages) {
        window.showPage(page);
        QTest::qWait(100);
        const QString file = out.filePath(QStringLiteral("%1.png").arg(QLatin1String(name)));
        if (!window.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        std::printf("%s\n", qPrintable(file));
    }
    window.showPage(MainWindow::Page::Monitor);
    return 0;
}

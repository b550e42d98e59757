// An instant message over real loopback sockets: two listening terminals, the operator picks
// the second one with the mouse and sends; only that terminal shows the message.
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include "console/MainWindow.h"
#include "console/TerminalList.h"
#include "service/TerminalService.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/ProductPacketText.h"
#include "tests/support/WindowParts.h"

using namespace consulta::console;
using namespace consulta::service;
using namespace consulta::testing;

namespace {

// An empty table is enough: this story never looks a product up.
const QByteArray kEmptyTable = QByteArray::fromStdString(productPacket(""));

constexpr int kGenerous = 15000;

}  // namespace

class MessageEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void messageReachesOnlyThePickedTerminal() {
        LoopbackShop shop(kEmptyTable);
        QVERIFY(shop.built());
        MainWindow& window = shop.window();
        QVERIFY(shop.startService());

        // One after the other, so the library's slot order is known: the second is listed second.
        QProcess& first = shop.startTerminal({QStringLiteral("listen"), QStringLiteral("--for"), "60"});
        QTRY_COMPARE_WITH_TIMEOUT(shop.connectedCount(), 1, kGenerous);
        QProcess& second = shop.startTerminal({QStringLiteral("listen"), QStringLiteral("--for"), "60"});
        QTRY_COMPARE_WITH_TIMEOUT(shop.connectedCount(), 2, kGenerous);
        auto& terminals = part<TerminalList>(window, "ListTerms");
        QTRY_COMPARE_WITH_TIMEOUT(terminals.count(), 2, kGenerous);

        const QList<int> sockets = shop.connectedSockets();
        QCOMPARE(terminals.item(0)->text(), QStringLiteral("127.0.0.1:%1").arg(sockets[0]));
        const QString entry = QStringLiteral("127.0.0.1:%1").arg(sockets[1]);
        QCOMPARE(terminals.item(1)->text(), entry);
        const QRect where = terminals.visualItemRect(terminals.item(1));
        QTest::mouseClick(terminals.viewport(), Qt::LeftButton, {}, where.center());
        QCOMPARE(window.service().selectedSocket().value_or(-1), entry.section(QLatin1Char(':'), -1).toInt());

        QTest::mouseClick(&part<QPushButton>(window, "BtnMensagens"), Qt::LeftButton);
        QCOMPARE(window.shownPage(), MainWindow::Page::Messages);
        QTest::mouseClick(&part<QPushButton>(window, "BtnMsgSend"), Qt::LeftButton);

        const QByteArray shown = "MESSAGE\tRADOD \tDUVIDAVUROZ\t4\n";
        QTRY_COMPARE_WITH_TIMEOUT(second.peek(1 << 16), shown, kGenerous);
        // Both terminals' frames leave in the same pump of the library; by the time the second
        // has printed its message the first would have had its own long since.
        QTest::qWait(500);
        QCOMPARE(first.peek(1 << 16), QByteArray());
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(shop.logLines().contains(entry + QStringLiteral(" -> Mensagem enviada ao Terminal")));
        QCOMPARE(shop.boxes(), QStringList());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MessageEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MessageEndToEndTest.moc"

// termsim load against the program, as a shop would run it from the program's folder: with no
// barcodes named, it asks for the products the program holds, so every answer is a found one.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "console/MainWindow.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/WindowParts.h"

using namespace consulta::testing;

namespace {

constexpr int kGenerous = 30000;

// Three products, one of them edited: a load run asks for its new barcode, never the old one.
const QByteArray kThreeProducts =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"BarCode\" fieldtype=\"string\" WIDTH=\"50\"/><FIELD attrname=\"Produto\" "
    "fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"Preco\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
    "</FIELDS><PARAMS CHANGE_LOG=\"1 0 4 2 0 4 3 0 4 4 3 8\"/></METADATA><ROWDATA>"
    "<ROW RowState=\"4\" BarCode=\"7891000100103\" Produto=\"CAF\xC9 TORRADO 500G\" Preco=\"12.9\"/>"
    "<ROW RowState=\"4\" BarCode=\"7890000000017\" Produto=\"LEITE\" Preco=\"4.99\"/>"
    "<ROW RowState=\"5\" BarCode=\"7891000100110\" Produto=\"SUCO UVA\" Preco=\"7\"/>"
    "<ROW RowState=\"12\" BarCode=\"7891000100127\" Produto=\"SUCO UVA 1L\" Preco=\"7.25\"/>"
    "</ROWDATA></DATAPACKET>";

}  // namespace

class LoadEndToEndTest : public QObject {
    Q_OBJECT
private:
    // A copy of termsim beside the shop's DBProdutos.xml, where an installed folder has it;
    // runs a load against the shop, the shop's event loop running meanwhile, and reports.
    static void loadBeside(const LoopbackShop& shop, QString& report) {
        const QString copy = QFileInfo(shop.productFilePath()).dir().filePath(QStringLiteral("termsim"));
        QVERIFY(QFile::copy(QStringLiteral(TERMSIM), copy));
        QProcess load;
        // The shop set TERMLINK_PORT in this process's environment; termsim takes its port from it.
        load.start(copy, {QStringLiteral("load"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--terminals"), QStringLiteral("6"), QStringLiteral("--rate"),
                          QStringLiteral("8"), QStringLiteral("--duration"), QStringLiteral("2")});
        QTRY_VERIFY_WITH_TIMEOUT(load.state() == QProcess::NotRunning, kGenerous);
        report = QString::fromUtf8(load.readAllStandardOutput() + load.readAllStandardError());
        // The library outlives the window: stopped, so the next shop's start takes its own port.
        part<QPushButton>(shop.window(), "BtnIniciar").click();
    }

    // What the report says was sent, and the found and not-found counts.
    static void checkAllFound(const QString& report) {
        const QRegularExpression figures(
            QStringLiteral("sent (\\d+)\nanswered (\\d+)\nfound (\\d+) not found (\\d+)\n"));
        const QRegularExpressionMatch match = figures.match(report);
        QVERIFY2(match.hasMatch(), qPrintable(report));
        QVERIFY2(match.captured(1).toInt() >= 10, qPrintable(report));
        QCOMPARE(match.captured(2), match.captured(1));
        QCOMPARE(match.captured(3), match.captured(1));
        QCOMPARE(match.captured(4), QStringLiteral("0"));
    }

private slots:
    void withTheBuiltInTableEveryQueryIsFound() {
        LoopbackShop shop{QByteArray()};  // an empty product file: the built-in table
        QVERIFY(shop.built());
        QVERIFY(shop.startService());
        QString report;
        loadBeside(shop, report);
        checkAllFound(report);
    }

    void withAProductFileItsCurrentProductsAreAskedFor() {
        LoopbackShop shop{kThreeProducts};
        QVERIFY(shop.built());
        QVERIFY(shop.startService());
        QString report;
        loadBeside(shop, report);
        checkAllFound(report);
        const QStringList log = shop.logLines();
        QVERIFY(!log.filter(QStringLiteral("-> 7891000100103|")).isEmpty());
        QVERIFY(!log.filter(QStringLiteral("-> 7890000000017|")).isEmpty());
        QVERIFY(!log.filter(QStringLiteral("-> 7891000100127|")).isEmpty());
        QVERIFY(log.filter(QStringLiteral("7891000100110")).isEmpty());
    }
};

QTEST_MAIN(LoadEndToEndTest)
#include "LoadEndToEndTest.moc"

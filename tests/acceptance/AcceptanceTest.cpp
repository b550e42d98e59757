// The program as a shop runs it, seen from outside: terminals on loopback ask for products and
// get their answers, the log shows each query, a message reaches the terminal the operator
// picked, and an edit posted on the product page is all that changes in the product file.
// The functions run in order; the last one ends the program.
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketReader.h"
#include "console/MainWindow.h"
#include "console/TerminalList.h"
#include "page/NavigatorButton.h"
#include "page/ProductGrid.h"
#include "page/RecordNavigator.h"
#include "service/TerminalService.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/WindowParts.h"

using namespace consulta::catalogue;
using namespace consulta::console;
using namespace consulta::page;
using namespace consulta::service;
using namespace consulta::testing;

namespace {

constexpr int kGenerous = 15000;

// Parts of the product file, so the expected file after the edit can be put together from
// the same bytes. Code-page text: \xC9 is a capital E with acute accent.
const QByteArray kHead =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"BarCode\" fieldtype=\"string\" WIDTH=\"50\"/><FIELD attrname=\"Produto\" "
    "fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"Preco\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
    "</FIELDS><PARAMS CHANGE_LOG=\"1 0 4 3 0 4 4 0 4 5 4 8";
const QByteArray kRowsBeforeEdited =
    "\"/></METADATA><ROWDATA>"
    "<ROW RowState=\"4\" BarCode=\"7891000100103\" Produto=\"CAF\xC9 TORRADO 500G\" Preco=\"12.9\"/>"
    "<ROW ";
const QByteArray kEditedRow = "BarCode=\"789\" Produto=\"ACUCAR\" Preco=\"3.5\"/>";
const QByteArray kRowsAfterEdited =
    "<ROW RowState=\"4\" BarCode=\"7890000000017\" Produto=\"LEITE &amp; CIA &lt;1L&gt;\" Preco=\"4.99\"/>"
    "<ROW RowState=\"5\" BarCode=\"7891000100110\" Produto=\"SUCO UVA\" Preco=\"7\"/>"
    "<ROW RowState=\"12\" BarCode=\"7891000100110\" Produto=\"SUCO UVA 1L\" Preco=\"7.25\"/>";
const QByteArray kTail = "</ROWDATA></DATAPACKET>";

const QByteArray kProductFile = kHead + kRowsBeforeEdited + kEditedRow + kRowsAfterEdited + kTail;

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class AcceptanceTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackShop> shop_;
    MainWindow& window() { return shop_->window(); }
    TerminalList& terminalList() { return part<TerminalList>(window(), "ListTerms"); }

private slots:
    void initTestCase() {
        shop_ = std::make_unique<LoopbackShop>(kProductFile);
        QVERIFY(shop_->built());
        // The shop's regional settings: decimal comma on the terminals and in the log, never
        // in the file.
        window().setLocale(QLocale(QStringLiteral("pt_BR")));
        QVERIFY(shop_->startService());
    }
    void cleanupTestCase() { shop_.reset(); }

    void queriesAreAnsweredAndLogged() {
        QProcess& terminal = shop_->startTerminal({QStringLiteral("query"), "7891000100103", "789",
                                                   "0000000000000", "7890000000017", "7891000100110"});
        QTRY_COMPARE_WITH_TIMEOUT(terminal.state(), QProcess::NotRunning, kGenerous);
        QCOMPARE(terminal.exitCode(), 0);
        QCOMPARE(terminal.readAllStandardOutput(), QByteArray("FOUND\tCAF\xC3\x89 TORRADO 500G\t12,9\n"
                                                              "FOUND\tACUCAR\t3,5\n"
                                                              "NOTFOUND\n"
                                                              "FOUND\tLEITE & CIA <1L>\t4,99\n"
                                                              "FOUND\tSUCO UVA 1L\t7,25\n"));

        const QStringList queries =
            shop_->logLines().filter(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:")));
        QCOMPARE(queries.size(), 5);
        const QString from = queries[0].section(QStringLiteral(" -> "), 0, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^127\\.0\\.0\\.1:[1-9][0-9]*$")).match(from).hasMatch(),
                 qPrintable(from));
        QCOMPARE(queries, (QStringList{from + QStringLiteral(" -> 7891000100103|CAFÉ TORRADO 500G|12,9"),
                                       from + QStringLiteral(" -> 789|ACUCAR|3,5"),
                                       from + QStringLiteral(" -> 0000000000000|PRODUTO NAO ENCONTRADO"),
                                       from + QStringLiteral(" -> 7890000000017|LEITE & CIA <1L>|4,99"),
                                       from + QStringLiteral(" -> 7891000100110|SUCO UVA 1L|7,25")}));
        QCOMPARE(shop_->boxes(), QStringList());
    }

    // Picked by typing the start of its entry; the lines and time as the operator typed them.
    void messageReachesTheTerminalPickedByTyping() {
        // The querying terminal has gone, so the one entry a refresh lists is the listener's.
        QTRY_COMPARE_WITH_TIMEOUT(shop_->connectedCount(), 0, kGenerous);
        QProcess& terminal = shop_->startTerminal({QStringLiteral("listen"), QStringLiteral("--for"), "60"});
        QTRY_COMPARE_WITH_TIMEOUT(shop_->connectedCount(), 1, kGenerous);
        const QString entry = QStringLiteral("127.0.0.1:%1").arg(shop_->connectedSockets().front());
        const auto listed = [this] {
            QStringList texts;
            for (int row = 0; row < terminalList().count(); ++row) {
                texts << terminalList().item(row)->text();
            }
            return texts;
        };
        QTRY_COMPARE_WITH_TIMEOUT(listed(), QStringList{entry}, kGenerous);
        terminalList().setFocus();
        QTest::keyClicks(&terminalList(), QStringLiteral("127.0"));
        QCOMPARE(terminalList().currentRow(), 0);
        QCOMPARE(window().service().selectedSocket().value_or(-1),
                 entry.section(QLatin1Char(':'), -1).toInt());

        QTest::mouseClick(&part<QPushButton>(window(), "BtnMensagens"), Qt::LeftButton);
        for (auto [name, text] : {std::pair{"EdtLine1", QStringLiteral("PROMOCAO HOJE")},
                                  std::pair{"EdtLine2", QStringLiteral("CAFE 10% OFF")},
                                  std::pair{"EdtTimeEx", QStringLiteral("$A")}}) {
            QLineEdit* edit = &part<QLineEdit>(window(), name);
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, text);
        }
        QTest::mouseClick(&part<QPushButton>(window(), "BtnMsgSend"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(terminal.peek(1 << 16),
                                  QByteArray("MESSAGE\tPROMOCAO HOJE\tCAFE 10% OFF\t10\n"), kGenerous);
        QCOMPARE(shop_->logLines().last(), entry + QStringLiteral(" -> Mensagem enviada ao Terminal"));
        QCOMPARE(shop_->boxes(), QStringList());
    }

    void postedEditIsTheOnlyChangeInTheProductFile() {
        QTest::mouseClick(&part<QPushButton>(window(), "BtnProdutos"), Qt::LeftButton);
        QCOMPARE(window().shownPage(), MainWindow::Page::Products);
        auto& grid = part<ProductGrid>(window(), "GridProdutos");
        auto& navigator = part<RecordNavigator>(window(), "DBNavigator1");
        ProductTable& table = shop_->program().table();

        const QModelIndex cell = grid.model()->index(1, static_cast<int>(ProductField::Description));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
        QCOMPARE(table.currentRow(), std::optional<std::size_t>(1));
        QTest::mouseClick(navigator.button(RecordNavigator::Edit), Qt::LeftButton);
        QCOMPARE(table.state(), TableState::Edit);
        // The first key opens the cell editor; the rest goes to the editor.
        QTest::keyClick(&grid, 'A');
        QLineEdit* editor = grid.cellEditor();
        QVERIFY(editor != nullptr);
        QTest::keyClicks(editor, QStringLiteral("CUCAR REFINADO"));
        QTest::mouseClick(navigator.button(RecordNavigator::Post), Qt::LeftButton);
        QCOMPARE(table.state(), TableState::Browse);
        QCOMPARE(table.displayText(1, ProductField::Description), std::u16string(u"ACUCAR REFINADO"));

        // Nothing is written while the program runs.
        QCOMPARE(fileBytes(shop_->productFilePath()), kProductFile);
        QVERIFY(shop_->program().shutDown());
        QCOMPARE(shop_->boxes(), QStringList());

        // The old version superseded, the new one at the end, one more change-log entry.
        const QByteArray expected =
            kHead + " 6 2 8" + kRowsBeforeEdited + "RowState=\"1\" " + kEditedRow + kRowsAfterEdited +
            "<ROW RowState=\"8\" BarCode=\"789\" Produto=\"ACUCAR REFINADO\" Preco=\"3.5\"/>" + kTail;
        const QByteArray saved = fileBytes(shop_->productFilePath());
        QCOMPARE(saved, expected);

        // The same through the catalogue's reader, against the original packet with the edit.
        ProductData edited = xmlpacket::read(std::string_view(kProductFile.data(), kProductFile.size()));
        QCOMPARE(edited.versions.size(), 5u);
        edited.versions[1].setRowState(rowstate::kSuperseded);
        VersionValues newVersion = edited.version(1);
        newVersion.rowState = rowstate::kModified;
        newVersion.description = "ACUCAR REFINADO";
        edited.append(newVersion);
        edited.changeLog.push_back({6, 2, changekind::kModification});
        QVERIFY(xmlpacket::read(std::string_view(saved.data(), saved.size())) == edited);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AcceptanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AcceptanceTest.moc"

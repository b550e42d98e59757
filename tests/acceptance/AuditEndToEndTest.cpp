// The shop's record as a shop gets it: terminals on loopback ask for found, not-found and
// forged barcodes, one stays connected, gets a message and leaves, the operator posts an edit
// and deletes a record on the product page; every event is a line of the day's file. A record
// folder that cannot be written keeps the answers going, says so once in the log and in the
// monitor page's status line (never a box, which would hold back lists), and resumes by itself
// with the count of lines lost, marked in the day file. The functions run in order; the last
// one ends the program.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <fstream>
#include <memory>

#include "audit/AuditReader.h"
#include "audit/AuditTime.h"
#include "audit/AuditTrail.h"
#include "catalogue/ProductTable.h"
#include "common/SystemLocalClock.h"
#include "console/Boxes.h"
#include "console/MainWindow.h"
#include "page/NavigatorButton.h"
#include "page/ProductGrid.h"
#include "page/RecordNavigator.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/WindowParts.h"

using namespace consulta;
using namespace consulta::console;
using namespace consulta::page;
using namespace consulta::audit;
using namespace consulta::testing;

namespace {

constexpr int kGenerous = 15000;
const QByteArray kForged = "7;\"x\"=1+1";

const QByteArray kProducts =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"BarCode\" fieldtype=\"string\" WIDTH=\"50\"/><FIELD attrname=\"Produto\" "
    "fieldtype=\"string\" WIDTH=\"20\"/><FIELD attrname=\"Preco\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
    "</FIELDS><PARAMS/></METADATA><ROWDATA>"
    "<ROW BarCode=\"7891000100103\" Produto=\"CAF\xC9 TORRADO 500G\" Preco=\"12.9\"/>"
    "<ROW BarCode=\"789\" Produto=\"ACUCAR\" Preco=\"3.5\"/>"
    "<ROW BarCode=\"555\" Produto=\"ARROZ\" Preco=\"20\"/>"
    "</ROWDATA></DATAPACKET>";

// Event, terminal address, barcode, result, description, price, old description, old price,
// author: what these tests look at.
QStringList shown(const AuditEntry& entry) {
    QStringList cells;
    for (const Column column :
         {Column::Event, Column::Terminal, Column::Barcode, Column::Result, Column::Description,
          Column::Price, Column::OldDescription, Column::OldPrice, Column::Author}) {
        cells << QString::fromStdString(entry[column]);
    }
    return cells;
}

}  // namespace

class AuditEndToEndTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<LoopbackShop> shop_;
    QStringList boxes_;
    MainWindow& window() { return shop_->window(); }
    QString recordFolder() const { return QFileInfo(shop_->productFilePath()).dir().filePath("registro"); }
    QString today() const {
        return QString::fromStdString(
            audittime::dayText(audittime::localDay(common::SystemLocalClock().now())));
    }

    QByteArray ask(const QList<QByteArray>& barcodes) {
        QStringList arguments{QStringLiteral("query")};
        for (const QByteArray& barcode : barcodes) {
            arguments << QString::fromUtf8(barcode);
        }
        QProcess& terminal = shop_->startTerminal(arguments);
        [&] { QTRY_COMPARE_WITH_TIMEOUT(terminal.state(), QProcess::NotRunning, kGenerous); }();
        return terminal.readAllStandardOutput();
    }
    std::vector<AuditEntry> recordOf(const QString& folder) {
        std::vector<AuditEntry> entries;
        const std::uint64_t skipped = auditreader::readFolder(
            folder.toStdString(), {}, [&](const AuditEntry& entry) { entries.push_back(entry); });
        [&] { QCOMPARE(skipped, std::uint64_t(0)); }();
        return entries;
    }
    int logLinesWith(const QString& text) { return static_cast<int>(shop_->logLines().filter(text).size()); }

private slots:
    void initTestCase() {
        shop_ = std::make_unique<LoopbackShop>(kProducts);
        QVERIFY(shop_->built());
        window().setLocale(QLocale(QStringLiteral("pt_BR")));
        boxes::setOpenedHook([this](boxes::Kind kind, QMessageBox& box) {
            boxes_ << box.text();
            (kind == boxes::Kind::Confirm ? box.button(QMessageBox::Ok) : box.defaultButton())->click();
        });
        QVERIFY(QDir(recordFolder()).exists());
        QVERIFY(shop_->startService());
    }
    void cleanupTestCase() { shop_.reset(); }

    void answersAndTerminalsAndAMessageAreRecorded() {
        QCOMPARE(ask({"789", "0000000000000", kForged}),
                 QByteArray("FOUND\tACUCAR\t3,5\nNOTFOUND\nNOTFOUND\n"));
        QProcess& listener = shop_->startTerminal({QStringLiteral("listen"), QStringLiteral("--for"), "60"});
        QTRY_COMPARE_WITH_TIMEOUT(shop_->connectedCount(), 1, kGenerous);
        QTest::mouseClick(&part<QPushButton>(window(), "BtnMensagens"), Qt::LeftButton);
        part<QLineEdit>(window(), "EdtLine1").setText(QStringLiteral("OFERTA"));
        part<QLineEdit>(window(), "EdtLine2").setText(QStringLiteral("=HOJE"));
        part<QLineEdit>(window(), "EdtTimeEx").setText(QStringLiteral("5"));
        // The one terminal listed by the service's refresh is picked, as a click on it would.
        auto& terminals = part<QListWidget>(window(), "ListTerms");
        QTRY_COMPARE_WITH_TIMEOUT(terminals.count(), 1, kGenerous);
        terminals.setCurrentRow(0);
        QTest::mouseClick(&part<QPushButton>(window(), "BtnMsgSend"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(listener.peek(1 << 16).startsWith("MESSAGE\tOFERTA\t=HOJE\t5"), kGenerous);
        listener.kill();
        QTRY_COMPARE_WITH_TIMEOUT(terminals.count(), 0, kGenerous);  // the refresh that finds it gone
    }

    void aPostAndADeleteOnTheProductPageAreRecordedWithTheirAuthor() {
        QTest::mouseClick(&part<QPushButton>(window(), "BtnProdutos"), Qt::LeftButton);
        auto& grid = part<ProductGrid>(window(), "GridProdutos");
        auto& navigator = part<RecordNavigator>(window(), "DBNavigator1");
        const QModelIndex price = grid.model()->index(1, static_cast<int>(catalogue::ProductField::Price));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(price).center());
        QTest::mouseClick(navigator.button(RecordNavigator::Edit), Qt::LeftButton);
        QTest::keyClick(&grid, '6');  // opens the cell editor with it
        QVERIFY(grid.cellEditor() != nullptr);
        QTest::mouseClick(navigator.button(RecordNavigator::Post), Qt::LeftButton);
        QCOMPARE(shop_->program().table().state(), catalogue::TableState::Browse);
        const QModelIndex rice = grid.model()->index(2, 0);
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(rice).center());
        QTest::mouseClick(navigator.button(RecordNavigator::Delete), Qt::LeftButton);
        QCOMPARE(shop_->program().table().rowCount(), 2u);
        QCOMPARE(ask({"789"}), QByteArray("FOUND\tACUCAR\t6\n"));
    }

    // The record folder removed and a file put in its place: no day file can be made there.
    void aRecordThatCannotBeWrittenKeepsTheAnswersSaysSoOnceAndResumes() {
        shop_->program().auditTrail().writer().flush();
        QVERIFY(QDir().mkdir(recordFolder() + ".before"));
        const QString dayFile = today() + QStringLiteral(".csv");
        QVERIFY(QFile::copy(recordFolder() + "/" + dayFile, recordFolder() + ".before/" + dayFile));
        QVERIFY(QDir(recordFolder()).removeRecursively());
        QFile blocker(recordFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        for (int round = 0; round < 3; ++round) {
            QCOMPARE(ask({"789", "0000000000000"}), QByteArray("FOUND\tACUCAR\t6\nNOTFOUND\n"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(logLinesWith(QStringLiteral("não foi possível gravar")), 1, kGenerous);
        QTest::qWait(2500);  // more writes fail meanwhile, and say nothing more
        QCOMPARE(logLinesWith(QStringLiteral("não foi possível gravar")), 1);
        auto& statusLine = part<QLabel>(window(), "AuditStatusLine");
        QVERIFY(!statusLine.isHidden());
        QVERIFY2(statusLine.toolTip().contains(recordFolder()), qPrintable(statusLine.toolTip()));

        QVERIFY(QFile::remove(recordFolder()));
        QCOMPARE(ask({"555"}), QByteArray("NOTFOUND\n"));
        QTRY_COMPARE_WITH_TIMEOUT(logLinesWith(QStringLiteral("gravação retomada")), 1, kGenerous);
        QVERIFY2(shop_->logLines()
                     .filter(QStringLiteral("gravação retomada"))
                     .front()
                     .contains(QStringLiteral("6 linhas do registro foram perdidas entre ")),
                 qPrintable(shop_->logLines().join('\n')));
        QVERIFY(statusLine.isHidden());
        QCOMPARE(boxes_.filter(QStringLiteral("Registro da loja")).size(), 0);
    }

    void everyEventIsInTheDaysFile() {
        QVERIFY(shop_->program().shutDown());
        std::vector<AuditEntry> entries = recordOf(recordFolder() + ".before");
        const std::vector<AuditEntry> after = recordOf(recordFolder());
        entries.insert(entries.end(), after.begin(), after.end());
        QList<QStringList> seen;
        for (const AuditEntry& entry : entries) {
            QCOMPARE(QString::fromStdString(std::string(entry.day())), today());
            seen << shown(entry);
        }
        const QString local = QStringLiteral("127.0.0.1");
        const auto gap = std::find_if(entries.begin(), entries.end(), [](const AuditEntry& e) {
            return e[Column::Event] == eventname::kLinesLost;
        });
        QVERIFY(gap != entries.end());
        const QString lostMark = QString::fromStdString((*gap)[Column::Description]);
        QVERIFY2(lostMark.startsWith(QStringLiteral("6 linhas do registro foram perdidas entre ")),
                 qPrintable(lostMark));
        const QList<QStringList> expected = {
            {"serviço iniciado", "", "", "", "", "", "", "", ""},
            {"consulta", local, "789", "encontrado", "ACUCAR", "3,5", "", "", ""},
            {"consulta", local, "0000000000000", "não encontrado", "", "", "", "", ""},
            {"consulta", local, QString::fromUtf8(kForged), "não encontrado", "", "", "", "", ""},
            {"terminal conectado", local, "", "", "", "", "", "", ""},
            {"mensagem enviada", local, "", "", "", "", "", "", ""},
            {"terminal desconectado", local, "", "", "", "", "", "", ""},
            {"produto alterado", "", "789", "", "ACUCAR", "6", "ACUCAR", "3,5", "operador"},
            {"produto excluído", "", "555", "", "", "", "ARROZ", "20", "operador"},
            {"consulta", local, "789", "encontrado", "ACUCAR", "6", "", "", ""},
            // The six answers while the folder could not be written are lost, counted and
            // marked where writing resumed.
            {"linhas perdidas", "", "", "", lostMark, "", "", "", ""},
            {"consulta", local, "555", "não encontrado", "", "", "", "", ""},
            {"serviço parado", "", "", "", "", "", "", "", ""},
        };
        QCOMPARE(seen, expected);
        const auto message = std::find_if(entries.begin(), entries.end(), [](const AuditEntry& e) {
            return e[Column::Event] == eventname::kMessageSent;
        });
        QCOMPARE(QString::fromStdString((*message)[Column::Line2]), QStringLiteral("=HOJE"));
        QCOMPARE(QString::fromStdString((*message)[Column::DisplayTime]), QStringLiteral("5"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    AuditEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AuditEndToEndTest.moc"

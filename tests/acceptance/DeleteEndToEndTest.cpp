// "Delete record?" over real loopback sockets: while the box is open a terminal asks for
// another product, which posts the operator's edit and moves the current record. OK deletes
// the edited record all the same, and the product file keeps the deletion.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketReader.h"
#include "console/Boxes.h"
#include "console/MainWindow.h"
#include "page/NavigatorButton.h"
#include "page/ProductGrid.h"
#include "page/RecordNavigator.h"
#include "tests/acceptance/LoopbackShop.h"
#include "tests/support/ProductPacketText.h"
#include "tests/support/WindowParts.h"

using namespace consulta::catalogue;
using namespace consulta::console;
using namespace consulta::page;
using namespace consulta::testing;

namespace {

// Drives the real window with mouse and keys, then checks the table in memory and the product file
// read back from disk. An edit is left open in row 1 when Ctrl+Delete raises the confirm box. The
// hook run on that box has a terminal query answered before it presses OK, so the posting and the
// move happen between question and deletion. After shut-down the saved versions and change log
// must show the edit first and the deletion second.
const QByteArray kThreeProducts = QByteArray::fromStdString(
    productPacket(R"(<ROW BarCode="7891000100103" Produto="CAFE" Preco="12.9"/>)"
                  R"(<ROW BarCode="789" Produto="ACUCAR" Preco="3.5"/>)"
                  R"(<ROW BarCode="7891000100110" Produto="SUCO UVA" Preco="7"/>)"));

constexpr int kGenerous = 15000;

// A file that can't be opened reads as empty, so the checks on its contents fail rather than this
// helper.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class DeleteEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void deleteConfirmedWhileATerminalIsAnsweredDeletesTheEditedRecord() {
        LoopbackShop shop(kThreeProducts);
        QVERIFY(shop.built());
        MainWindow& window = shop.window();
        ProductTable& table = shop.program().table();
        QVERIFY(shop.startService());
        QTest::mouseClick(&part<QPushButton>(window, "BtnProdutos"), Qt::LeftButton);
        auto& grid = part<ProductGrid>(window, "GridProdutos");
        auto& navigator = part<RecordNavigator>(window, "DBNavigator1");

        const QModelIndex cell = grid.model()->index(1, static_cast<int>(ProductField::Description));
        // Item views take mouse events on their viewport, and visualRect is in viewport
        // coordinates.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());
        QTest::mouseClick(navigator.button(RecordNavigator::Edit), Qt::LeftButton);
        QTest::keyClick(&grid, 'M');
        QVERIFY(grid.cellEditor() != nullptr);
        QTest::keyClicks(grid.cellEditor(), QStringLiteral("ASCAVO"));  // left in the open cell

        QByteArray answer;
        boxes::setOpenedHook([&](boxes::Kind kind, QMessageBox& box) {
            if (kind == boxes::Kind::Confirm) {
                QProcess& terminal = shop.startTerminal({QStringLiteral("query"), "7891000100110"});
                // The wait keeps this thread's event loop running inside the box; without it the
                // program could not answer the terminal.
                QTRY_COMPARE_WITH_TIMEOUT(terminal.state(), QProcess::NotRunning, kGenerous);
                answer = terminal.readAllStandardOutput();
                box.button(QMessageBox::Ok)->click();
            } else {
                box.defaultButton()->click();
            }
        });
        // Handled synchronously: the call returns once the box has closed, so answer is already
        // filled in below.
        QTest::keyClick(grid.cellEditor(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(answer, QByteArray("FOUND\tSUCO UVA\t7\n"));
        QCOMPARE(table.rowCount(), 2u);
        // Rows 0 and 2 of the original three remain. Had the deletion followed the current record
        // to SUCO UVA, row 1 would still hold 789.
        QCOMPARE(table.displayText(0, ProductField::Barcode), std::u16string(u"7891000100103"));
        QCOMPARE(table.displayText(1, ProductField::Barcode), std::u16string(u"7891000100110"));
        QCOMPARE(table.currentRow(), std::optional<std::size_t>(1));
        QCOMPARE(grid.currentIndex().row(), 1);

        // The edit was posted, then its record deleted: both reach the file at shut-down.
        QVERIFY(shop.program().shutDown());
        const QByteArray saved = fileBytes(shop.productFilePath());
        const ProductData data = xmlpacket::read(std::string_view(saved.data(), saved.size()));
        // Three loaded records plus the edited copy; the deletion marks that copy and adds none.
        QCOMPARE(data.versions.size(), 4u);
        QCOMPARE(data.version(3).description, std::optional<std::string_view>("MASCAVO"));
        QCOMPARE(data.versions[1].rowState(), rowstate::kSuperseded);
        // The | yields an int, and QCOMPARE needs both sides of one type.
        QCOMPARE(data.versions[3].rowState(), std::uint8_t(rowstate::kModified | rowstate::kDeleted));
        // Log numbers count from 1, so {4, 2} says versions[3] replaced versions[1]; the 0 means
        // no earlier version. The outer parentheses keep the macro from splitting the list at its
        // commas.
        QCOMPARE(data.changeLog, (std::vector<ChangeLogEntry>{{4, 2, changekind::kModification},
                                                              {4, 0, changekind::kDeletion}}));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    DeleteEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DeleteEndToEndTest.moc"

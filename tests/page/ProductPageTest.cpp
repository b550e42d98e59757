// Finds on the product page: the search button's outcomes, a terminal's find ending the
// operator's edit, and the grid showing the found record.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "common/Errors.h"
#include "tests/page/PageFixture.h"

using namespace consulta::catalogue;
using consulta::common::ConversionError;
using namespace consulta::page;
using namespace consulta::testing;

namespace {

// The first data row shown whole: at the end of the table the view may show a sliver of the
// row above it.
int topFullRow(const ProductGrid& grid) {
    // A negative position means that the top of this row is cut off, so the next row is the first
    // whole one.
    const int row = grid.rowAt(0);
    return grid.rowViewportPosition(row) < 0 ? row + 1 : row;
}

}  // namespace

// The search goes through the box and its button, while a terminal's find is made by calling the
// table's find directly. Both must end the edit under way first, and the grid then has to follow
// the table. The tests build their own fixture, so no edit or message is carried over.
class ProductPageTest : public QObject {
    Q_OBJECT
private slots:
    void searchOutcomes_data();
    void searchOutcomes();
    void invalidPriceMakesAFindFail();
    void searchWithAnInvalidPriceShowsOnlyTheError();
    void emptyInsertDisappearsOnAFind_data();
    void emptyInsertDisappearsOnAFind();
    void typedTextIsStoredByAFind();
    void foundRecordIsCentred_data();
    void foundRecordIsCentred();
    void findWhileHiddenIsCentredWhenShown();
};

void ProductPageTest::searchOutcomes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("currentRow");
    const QString notFound = QString::fromUtf8("Código do produto não consta na Base de Dados.");
    const QString code3 = QString::fromStdString(sampleBarcode(3));
    // The table is on row 1 when the search starts, so 1 stands for a current record that did not
    // move.
    QTest::newRow("empty") << "" << QString::fromUtf8("Por favor, entre com o Código do produto.") << 1;
    QTest::newRow("found") << code3 << "Produto: ITEM 3" << 3;
    QTest::newRow("blanks and controls around") << " \t" + code3 + "  \r"
                                                << "Produto: ITEM 3" << 3;
    // Blanks are cut off around the code, yet a text of blanks alone is reported as not found and
    // not as empty: the test for empty looks at the text as typed.
    QTest::newRow("only blanks") << "   " << notFound << 1;
    QTest::newRow("prefix") << code3.left(12) << notFound << 1;
    QTest::newRow("blank inside") << code3.left(6) + " " + code3.mid(6) << notFound << 1;
}

void ProductPageTest::searchOutcomes() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(int, currentRow);
    PageFixture f(6);
    f.press(RecordNavigator::Next);
    f.page->searchBox()->setText(typed);
    f.page->searchButton()->click();
    QCOMPARE(f.messages, QStringList{message});
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>(currentRow));
    QCOMPARE(f.grid().currentIndex().row(), currentRow);
    // The box keeps what was typed, with the blanks around it; just the code used for the find is
    // trimmed.
    QCOMPARE(f.page->searchBox()->text(), typed);
    QVERIFY(f.errors.isEmpty());
}

void ProductPageTest::invalidPriceMakesAFindFail() {
    PageFixture f(5);
    f.editField(ProductField::Price, "1,2,3");
    // What the query cycle does with a terminal's barcode; its error goes to the guard.
    try {
        // The find has to write the open cell before it may move. As that fails, the error goes to
        // the caller, and record, state and editor stay as they were.
        f.table.find(u16(sampleBarcode(3)));
        QFAIL("the find stored an invalid price");
    } catch (const ConversionError& error) {
        QCOMPARE(QString(error.what()),
                 QString("'1,2,3' is not a valid floating point value for field 'Preco'"));
    }
    QCOMPARE(f.table.state(), TableState::Edit);
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{0});
    QVERIFY(f.grid().cellEditor() != nullptr);
    QCOMPARE(f.grid().cellEditor()->text(), QString("1,2,3"));
}

void ProductPageTest::searchWithAnInvalidPriceShowsOnlyTheError() {
    PageFixture f(5);
    f.editField(ProductField::Price, "1,2,3");
    f.page->searchBox()->setText(QString::fromStdString(sampleBarcode(3)));
    // Enter in the search box runs the search with the focus already there.
    f.page->searchBox()->setFocus();
    // Moving the focus to the box has already reported the price once. Clearing the list makes the
    // count below that of the search alone.
    f.errors.clear();
    f.page->searchButton()->click();
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(f.errors.size(), 1);
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{0});
    QCOMPARE(f.table.state(), TableState::Edit);
}

void ProductPageTest::emptyInsertDisappearsOnAFind_data() {
    QTest::addColumn<bool>("bySearch");
    QTest::newRow("terminal query") << false;
    QTest::newRow("search") << true;
}

void ProductPageTest::emptyInsertDisappearsOnAFind() {
    QFETCH(bool, bySearch);
    PageFixture f(5);
    f.press(RecordNavigator::Next);
    // The empty record takes row 1 and pushes sample record 4 to row 5. The find must drop it and
    // still end on the right record, which is then back at row 4.
    f.press(RecordNavigator::Insert);
    QCOMPARE(f.table.rowCount(), std::size_t{6});
    if (bySearch) {
        f.page->searchBox()->setText(QString::fromStdString(sampleBarcode(4)));
        f.page->searchButton()->click();
        QCOMPARE(f.messages, QStringList{"Produto: ITEM 4"});
    } else {
        QVERIFY(f.table.find(u16(sampleBarcode(4))));
    }
    QCOMPARE(f.table.rowCount(), std::size_t{5});
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{4});
    QCOMPARE(f.grid().currentIndex().row(), 4);
    QVERIFY(f.errors.isEmpty());
}

void ProductPageTest::typedTextIsStoredByAFind() {
    PageFixture f(5);
    f.editField(ProductField::Description, "PELA METADE");  // still in the editor when the query comes
    // The text has not been written to the record yet, so the find must write it, store the record
    // and close the editor before it moves to row 2.
    QVERIFY(f.table.find(u16(sampleBarcode(2))));
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.cell(0, ProductField::Description), QString("PELA METADE"));
    QCOMPARE(f.grid().cellEditor(), nullptr);
    QCOMPARE(f.grid().currentIndex().row(), 2);
}

void ProductPageTest::foundRecordIsCentred_data() {
    QTest::addColumn<int>("found");
    QTest::newRow("middle") << 500;
    QTest::newRow("near the beginning") << 2;
    QTest::newRow("first") << 0;
    QTest::newRow("near the end") << 998;
    QTest::newRow("last") << 999;
}

void ProductPageTest::foundRecordIsCentred() {
    QFETCH(int, found);
    constexpr int kRecords = 1000;
    PageFixture f(kRecords);
    // A column other than the first is chosen, to see that the find changes the row and leaves the
    // column alone.
    f.toColumn(ProductField::Price);
    QVERIFY(f.table.find(u16(sampleBarcode(static_cast<std::size_t>(found)))));
    const int shown = f.grid().visibleRowCount();
    QVERIFY(shown > 5);
    // With 11 rows shown, record 500 puts row 495 on top. Record 2 would need -3 and gets 0;
    // record 998 would need 993 and gets 989, the last top row that still fills the view.
    const int top = std::clamp(found - (shown - 1) / 2, 0, kRecords - shown);
    QCOMPARE(topFullRow(f.grid()), top);
    QCOMPARE(f.grid().currentIndex().row(), found);
    QCOMPARE(f.grid().currentIndex().column(), int(ProductField::Price));
    if (found == 500) {
        // Only record 500 is clear of both ends, so here the row in the middle of the view can be
        // checked by its position as well.
        QCOMPARE(f.grid().rowAt(((shown - 1) / 2) * f.grid().rowHeight(found)), found);
    }
}

void ProductPageTest::findWhileHiddenIsCentredWhenShown() {
    PageFixture f(1000);
    f.page->hide();
    QVERIFY(f.table.find(u16(sampleBarcode(700))));
    f.page->show();
    // The pending events of showing the page have to run first, or the grid's size and scroll
    // position would be read too early.
    QApplication::processEvents();
    const int shown = f.grid().visibleRowCount();
    // Row 700 lies far from both ends of the table, so the limits used above are not needed.
    QCOMPARE(topFullRow(f.grid()), 700 - (shown - 1) / 2);
}

QTEST_MAIN(ProductPageTest)
#include "ProductPageTest.moc"

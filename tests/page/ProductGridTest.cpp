// The grid's editing rules and the record navigator, driven by keys and clicks.
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "page/NavigatorButton.h"
#include "tests/page/PageFixture.h"

using namespace consulta::catalogue;
using namespace consulta::page;
using namespace consulta::testing;

namespace {

// The texts come back in row order, one entry for each row, so a check against the list covers the
// whole table and not just the current record. An empty table gives an empty list.
QStringList column(const PageFixture& f, ProductField field) {
    QStringList texts;
    for (std::size_t row = 0; row < f.table.rowCount(); ++row) {
        texts << f.cell(row, field);
    }
    return texts;
}

}  // namespace

// QTest runs the private slots as tests; a slot ending in _data fills the rows with which the slot
// of the same name is then run, one run per row. The tests build their own PageFixture, whose
// number is the count of sample records, so table, grid, errors and messages start afresh. A
// fixture opens with row 0 current and in browse. The clipboard is the exception: it belongs to
// the whole application.
class ProductGridTest : public QObject {
    Q_OBJECT
private slots:
    void typingChangesNothingInBrowseButEditsAfterEdit();
    void enterInBrowseOpensTheCellEditorOnTheCurrentCell();
    void editorRefusesWhatTheFieldCannotTake_data();
    void editorRefusesWhatTheFieldCannotTake();
    void downOnLastRowAppendsAndUpDropsIt();
    void upAndDownEndAnUntouchedInsertBeforeTheLastRecord_data();
    void upAndDownEndAnUntouchedInsertBeforeTheLastRecord();
    void escapeFirstRestoresTheCellThenDropsTheEdit();
    void openEditorKeepsLineKeysAndHandsTheRestToTheGrid_data();
    void openEditorKeepsLineKeysAndHandsTheRestToTheGrid();
    void insertKeys_data();
    void insertKeys();
    void leavingTheGridWritesTextOrDropsAnEmptyInsert();
    void leavingWithAnInvalidPriceKeepsTheFocus();
    void shiftTabAtTheFirstCellLeavesTheGridFromTheEditorToo();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void deleteConfirmedWhileATerminalIsAnsweredDeletesTheRecordAsked_data();
    void deleteConfirmedWhileATerminalIsAnsweredDeletesTheRecordAsked();
    void deleteConfirmedAfterTheRecordWentDeletesNothingAndSaysSo();
    void navigatorOnAnEmptyTable();
    void navigatorPriorOnTheFirstRecord();
    void navigatorKeys();
    void priceCellsFollowTheRegionalSettings();
};

void ProductGridTest::typingChangesNothingInBrowseButEditsAfterEdit() {
    PageFixture f(5);
    f.toColumn(ProductField::Description);
    // The keys go to the grid itself, since no cell editor is open yet. In browse they must
    // neither open one nor move the table out of its state.
    QTest::keyClicks(&f.grid(), "XYZ");
    QCOMPARE(f.grid().cellEditor(), nullptr);
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.cell(0, ProductField::Description), QString("ITEM 0"));

    f.press(RecordNavigator::Edit);
    QCOMPARE(f.table.state(), TableState::Edit);
    QLineEdit* editor = f.type("NOVO");
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), QString("NOVO"));
    f.key(Qt::Key_Return);  // into the record, not yet stored
    QCOMPARE(f.grid().cellEditor(), nullptr);
    QCOMPARE(f.cell(0, ProductField::Description), QString("NOVO"));
    QCOMPARE(f.table.state(), TableState::Edit);

    f.press(RecordNavigator::Post);
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.cell(0, ProductField::Description), QString("NOVO"));
    QVERIFY(f.errors.isEmpty());
}

// Enter opens the cell editor also on a browsed record; typing there still changes nothing
// until the record is edited.
void ProductGridTest::enterInBrowseOpensTheCellEditorOnTheCurrentCell() {
    PageFixture f(5);
    // Row 1 is made current so that an editor opened on the wrong row would show "ITEM 0" and be
    // noticed.
    f.press(RecordNavigator::Next);
    f.toColumn(ProductField::Description);
    f.key(Qt::Key_Return);
    QLineEdit* editor = f.grid().cellEditor();
    QVERIFY(editor != nullptr);
    QCOMPARE(f.grid().currentIndex(), f.grid().model()->index(1, int(ProductField::Description)));
    QCOMPARE(editor->text(), QString("ITEM 1"));
    QCOMPARE(f.table.state(), TableState::Browse);
    // These keys go straight to the open editor, so it is the editor that has to refuse them while
    // the record is in browse.
    QTest::keyClicks(editor, "XYZ");
    QCOMPARE(editor->text(), QString("ITEM 1"));
    f.key(Qt::Key_Return);  // closes it again
    QCOMPARE(f.grid().cellEditor(), nullptr);
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.cell(1, ProductField::Description), QString("ITEM 1"));

    // Opened in browse, then the record is edited: the same editor takes the typing.
    f.key(Qt::Key_Return);
    QVERIFY(f.grid().cellEditor() != nullptr);
    f.press(RecordNavigator::Edit);
    QVERIFY(f.grid().cellEditor() != nullptr);
    // The expected result is "NOVO" and not "ITEM 1NOVO": the first typing after Edit replaces the
    // old text, although the editor was opened earlier, in browse.
    QTest::keyClicks(f.grid().cellEditor(), "NOVO");
    f.key(Qt::Key_Return);
    QCOMPARE(f.table.state(), TableState::Edit);
    QCOMPARE(f.cell(1, ProductField::Description), QString("NOVO"));
    // Text written into the record under edit does not count as a change; the counter moves when
    // the record is stored or deleted.
    QCOMPARE(f.table.changeCount(), std::uint64_t{0});
    QVERIFY(f.errors.isEmpty());
}

void ProductGridTest::editorRefusesWhatTheFieldCannotTake_data() {
    // The number is cast to ProductField in the test, so 0, 1 and 2 are barcode, description and
    // price. A reordered enum would make the rows test other fields.
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("fourteenth barcode character") << 0 << "12345678901234"
                                                  << "1234567890123";
    QTest::newRow("twenty-first description character") << 1 << "ABCDEFGHIJKLMNOPQRSTU"
                                                        << "ABCDEFGHIJKLMNOPQRST";
    // Refused characters are dropped one at a time and the typing goes on: "1x2a,5" loses x and a,
    // and "12,5" remains.
    QTest::newRow("letters in a price") << 2 << "1x2a,5"
                                        << "12,5";
    // Every one of these characters may be part of a number, so all stay. The editor filters
    // characters and does not judge the number as a whole; a text such as "1,2,3" is found out
    // later, when it is to be written to the field.
    QTest::newRow("exponent and signs in a price") << 2 << "-1,5E+2"
                                                   << "-1,5E+2";
    // With the comma as decimal separator the point is dropped like the blank, so "3.5 0" becomes
    // "350" and not "3,50".
    QTest::newRow("foreign separator and blank in a price") << 2 << "3.5 0"
                                                            << "350";
}

void ProductGridTest::editorRefusesWhatTheFieldCannotTake() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    PageFixture f(3);
    QLineEdit* editor = f.editField(static_cast<ProductField>(field), typed);
    QVERIFY(editor != nullptr);
    QCOMPARE(editor->text(), kept);
}

void ProductGridTest::downOnLastRowAppendsAndUpDropsIt() {
    PageFixture f(4);
    f.press(RecordNavigator::Last);
    // Four records end at row 3. Down there appends a fifth at row 4, and the table and the grid
    // must agree on that row.
    f.key(Qt::Key_Down);
    QCOMPARE(f.table.state(), TableState::Insert);
    QCOMPARE(f.table.rowCount(), std::size_t{5});
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{4});
    QCOMPARE(f.grid().currentIndex().row(), 4);

    f.key(Qt::Key_Down);  // an empty new record is not followed by another
    QCOMPARE(f.table.rowCount(), std::size_t{5});
    QCOMPARE(f.table.state(), TableState::Insert);

    // The untouched record is dropped and the current record becomes the old last one, row 3.
    // Dropping and moving count as one step up, not two, or row 2 would be current.
    f.key(Qt::Key_Up);
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.table.rowCount(), std::size_t{4});
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{3});
    QCOMPARE(f.grid().currentIndex().row(), 3);

    // Once typed into, the new record is stored by the move instead.
    f.key(Qt::Key_Down);
    f.toColumn(ProductField::Barcode);
    f.type("555");
    // The cell editor is still open with "555" when Up comes. The key has to write the text to the
    // record, store the record and then move, which leaves five rows with row 3 current.
    f.key(Qt::Key_Up);
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.table.rowCount(), std::size_t{5});
    QCOMPARE(f.cell(4, ProductField::Barcode), QString("555"));
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{3});
    QVERIFY(f.errors.isEmpty());
}

void ProductGridTest::upAndDownEndAnUntouchedInsertBeforeTheLastRecord_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("current");
    // The new record stands at row 3 and pushes the last one to row 4. Once it is dropped the last
    // one is back at row 3, so Up ends on row 2 and Down on row 3.
    QTest::newRow("Up moves to the record above") << int(Qt::Key_Up) << 2;
    QTest::newRow("Down moves to the last record") << int(Qt::Key_Down) << 3;
}

// Ctrl+End leaves the end mark set; the new record stands before the last one, not after it.
void ProductGridTest::upAndDownEndAnUntouchedInsertBeforeTheLastRecord() {
    QFETCH(int, key);
    QFETCH(int, current);
    PageFixture f(4);
    f.key(Qt::Key_End, Qt::ControlModifier);
    f.key(Qt::Key_Insert);
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{3});
    QCOMPARE(f.table.rowCount(), std::size_t{5});
    // If Down took the end mark alone as a sign of the last row, it would append or stay put here.
    // The row count of 4 afterwards shows that the empty record went and no other came.
    f.key(static_cast<Qt::Key>(key));
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.table.rowCount(), std::size_t{4});
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>(static_cast<std::size_t>(current)));
    QCOMPARE(f.grid().currentIndex().row(), current);
    QVERIFY(f.errors.isEmpty());
}

void ProductGridTest::escapeFirstRestoresTheCellThenDropsTheEdit() {
    PageFixture f(3);
    f.editField(ProductField::Description, "OUTRO");
    // The first Escape closes the editor and throws its text away, but the record stays in edit,
    // so typing can start again at once.
    f.key(Qt::Key_Escape);
    QCOMPARE(f.grid().cellEditor(), nullptr);
    QCOMPARE(f.table.state(), TableState::Edit);
    QCOMPARE(f.cell(0, ProductField::Description), QString("ITEM 0"));

    f.type("OUTRO");
    f.key(Qt::Key_Return);
    f.key(Qt::Key_Escape);  // nothing typed is pending: the whole edit goes
    QCOMPARE(f.table.state(), TableState::Browse);
    // "OUTRO" had already been written to the record by Enter; cancelling the edit must bring back
    // the stored value all the same.
    QCOMPARE(f.cell(0, ProductField::Description), QString("ITEM 0"));
}

// The grid and its cell editor read one key list: what moves within the text stays in the
// editor, every other grid key leaves it and acts on the table.
void ProductGridTest::openEditorKeepsLineKeysAndHandsTheRestToTheGrid_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("editorOpen");
    // Row and column give the grid's current cell after the key. The last column, stored, is the
    // description of row 1, where the typing took place, even when the key has moved to another
    // row.
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("stored");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const QString typed = "AB";
    const QString kept = "ITEM 1";
    // With the editor still open "AB" has not reached the record, so the table goes on giving
    // "ITEM 1" for the four keys that move within the text.
    QTest::newRow("Left") << int(Qt::Key_Left) << none << true << 1 << 1 << kept;
    QTest::newRow("Right") << int(Qt::Key_Right) << none << true << 1 << 1 << kept;
    QTest::newRow("Home") << int(Qt::Key_Home) << none << true << 1 << 1 << kept;
    QTest::newRow("End") << int(Qt::Key_End) << none << true << 1 << 1 << kept;
    // The start is row 1, column 1 of five records, so Up gives row 0 and Down row 2, with the
    // column unchanged. The keys that leave the editor write "AB" first; Escape is the one that
    // closes it without writing.
    QTest::newRow("Up") << int(Qt::Key_Up) << none << false << 0 << 1 << typed;
    QTest::newRow("Down") << int(Qt::Key_Down) << none << false << 2 << 1 << typed;
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << ctrl << false << 0 << 1 << typed;
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << ctrl << false << 4 << 1 << typed;
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << false << 1 << 2 << typed;
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, not as Key_Tab, so the test has
    // to send it in that form.
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false << 1 << 0 << typed;
    QTest::newRow("Enter") << int(Qt::Key_Return) << none << false << 1 << 1 << typed;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << false << 1 << 1 << kept;
}

void ProductGridTest::openEditorKeepsLineKeysAndHandsTheRestToTheGrid() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, editorOpen);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, stored);
    PageFixture f(5);
    f.press(RecordNavigator::Next);
    QVERIFY(f.editField(ProductField::Description, "AB") != nullptr);
    f.key(static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.grid().cellEditor() != nullptr, editorOpen);
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>(static_cast<std::size_t>(row)));
    QCOMPARE(f.grid().currentIndex().row(), row);
    QCOMPARE(f.grid().currentIndex().column(), column);
    // The row is fixed at 1 because the move may have made another record current; what was typed
    // must be found where it was typed.
    QCOMPARE(f.cell(1, ProductField::Description), stored);
    QVERIFY(f.errors.isEmpty());
}

// Insert without Ctrl begins a new record before the current one, from the grid and from an
// open cell editor; in the editor Shift+Insert stays the text's paste.
void ProductGridTest::insertKeys_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("inEditor");
    QTest::addColumn<bool>("inserts");
    QTest::addColumn<QString>("editorText");  // left in the editor when it stays open
    QTest::newRow("Insert") << int(Qt::NoModifier) << false << true << "";
    QTest::newRow("Shift+Insert") << int(Qt::ShiftModifier) << false << true << "";
    QTest::newRow("Ctrl+Insert") << int(Qt::ControlModifier) << false << false << "";
    QTest::newRow("Ctrl+Shift+Insert")
        << int(Qt::ControlModifier | Qt::ShiftModifier) << false << false << "";
    QTest::newRow("Insert in the editor") << int(Qt::NoModifier) << true << true << "";
    // "AB" was typed and the cursor stands behind it, so pasting "COLADO" gives "ABCOLADO".
    QTest::newRow("Shift+Insert in the editor pastes")
        << int(Qt::ShiftModifier) << true << false << "ABCOLADO";
}

void ProductGridTest::insertKeys() {
    QFETCH(int, modifiers);
    QFETCH(bool, inEditor);
    QFETCH(bool, inserts);
    QFETCH(QString, editorText);
    PageFixture f(3);
    f.press(RecordNavigator::Next);
    // The text is set for every row, also where no paste is expected, so a key wrongly taken as
    // paste would have something to insert. It also replaces whatever an earlier run left on the
    // clipboard.
    QApplication::clipboard()->setText("COLADO");
    if (inEditor) {
        QVERIFY(f.editField(ProductField::Description, "AB") != nullptr);
    }
    f.key(Qt::Key_Insert, Qt::KeyboardModifiers(modifiers));
    // Three outcomes are possible: Insert when the key begins a record, Edit when the editor had
    // already put the record in edit, and Browse when nothing happened.
    QCOMPARE(f.table.state(),
             inserts ? TableState::Insert : (inEditor ? TableState::Edit : TableState::Browse));
    QCOMPARE(f.table.rowCount(), std::size_t{inserts ? 4u : 3u});
    // Row 1 is right in both cases: the new record takes the row of the record it is put before,
    // and without an insert the current record has not moved.
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{1});
    if (inserts) {
        QVERIFY(f.table.isBlank(1, ProductField::Barcode));
        // The former row 1 is now row 2. Coming from the editor it must show "AB", since beginning
        // a new record first writes the open cell and ends the edit under way.
        QCOMPARE(f.cell(2, ProductField::Description), inEditor ? QString("AB") : QString("ITEM 1"));
    } else if (inEditor) {
        QVERIFY(f.grid().cellEditor() != nullptr);
        QCOMPARE(f.grid().cellEditor()->text(), editorText);
    }
    QVERIFY(f.errors.isEmpty());
}

void ProductGridTest::leavingTheGridWritesTextOrDropsAnEmptyInsert() {
    PageFixture f(3);
    f.editField(ProductField::Description, "DIGITADO");
    // Moving the focus writes the cell's text to the record and closes the editor, but does not
    // store the record: the state stays Edit until Post.
    f.page->searchBox()->setFocus();
    QCOMPARE(f.cell(0, ProductField::Description), QString("DIGITADO"));
    QCOMPARE(f.table.state(), TableState::Edit);
    QCOMPARE(f.grid().cellEditor(), nullptr);
    // The edit has to be stored first, so that the second half starts in browse and the row count
    // of 4 comes from the new record alone.
    f.press(RecordNavigator::Post);

    f.grid().setFocus();
    f.key(Qt::Key_Insert);
    QCOMPARE(f.table.state(), TableState::Insert);
    QCOMPARE(f.table.rowCount(), std::size_t{4});
    // The same focus change now meets a record never typed into, which is dropped instead of being
    // left behind empty.
    f.page->searchBox()->setFocus();
    QCOMPARE(f.table.state(), TableState::Browse);
    QCOMPARE(f.table.rowCount(), std::size_t{3});
    QVERIFY(f.errors.isEmpty());
}

void ProductGridTest::leavingWithAnInvalidPriceKeepsTheFocus() {
    PageFixture f(3);
    f.editField(ProductField::Price, "1,2,3");
    // Leaving tries to write "1,2,3", the conversion fails, and the focus goes back to the editor
    // with the text unchanged so that the operator can correct it. One attempt must give one
    // error.
    f.page->searchBox()->setFocus();
    QCOMPARE(f.errors.size(), 1);
    QVERIFY(f.errors[0].contains("'1,2,3' is not a valid floating point value for field 'Preco'"));
    QCOMPARE(f.table.state(), TableState::Edit);
    QVERIFY(f.grid().cellEditor() != nullptr);
    QCOMPARE(f.grid().cellEditor()->text(), QString("1,2,3"));
    QVERIFY(f.grid().cellEditor()->hasFocus());
}

// Backwards from the very first cell the focus leaves the grid for the widget before it, from
// the grid and from an open cell editor alike; the typed text is kept as leaving keeps it.
void ProductGridTest::shiftTabAtTheFirstCellLeavesTheGridFromTheEditorToo() {
    PageFixture f(3);
    f.grid().setFocus();
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    // The widget reached from the bare grid is remembered and compared below, so the test does not
    // depend on which widget stands before the grid in the tab order.
    QWidget* before = QApplication::focusWidget();
    QVERIFY(before != nullptr && before != &f.grid());

    QVERIFY(f.editField(ProductField::Barcode, "X1") != nullptr);
    QCOMPARE(f.grid().currentIndex().column(), 0);
    // Column 0 of row 0 has no cell before it, so the key must both write "X1" and leave the grid.
    // The edit stays open, as when the focus leaves in another way.
    f.key(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), before);
    QCOMPARE(f.grid().cellEditor(), nullptr);
    QCOMPARE(f.cell(0, ProductField::Barcode), QString("X1"));
    QCOMPARE(f.table.state(), TableState::Edit);
    QVERIFY(f.errors.isEmpty());
}

void ProductGridTest::deleteAsksFirst_data() {
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("answer");
    QTest::newRow("navigator, OK") << false << true;
    QTest::newRow("navigator, Cancel") << false << false;
    QTest::newRow("Ctrl+Delete, OK") << true << true;
    QTest::newRow("Ctrl+Delete, Cancel") << true << false;
}

void ProductGridTest::deleteAsksFirst() {
    QFETCH(bool, byKey);
    QFETCH(bool, answer);
    PageFixture f(4);
    f.press(RecordNavigator::Next);
    // The answer has to be set before the key or button, because the question is asked and
    // answered before that call returns.
    f.confirmAnswer = answer;
    if (byKey) {
        f.key(Qt::Key_Delete, Qt::ControlModifier);
    } else {
        f.press(RecordNavigator::Delete);
    }
    QCOMPARE(f.confirmations, 1);
    QCOMPARE(f.table.rowCount(), std::size_t{answer ? 3u : 4u});
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{1});
    // After a delete the record that followed takes the row.
    QCOMPARE(f.cell(1, ProductField::Barcode), QString::fromStdString(sampleBarcode(answer ? 2 : 1)));
    QCOMPARE(f.grid().currentIndex().row(), 1);
    QVERIFY(f.errors.isEmpty());
}

// The record on the second row is asked about; while the box is open a terminal's query ends
// the edit under way and may move the current record. OK deletes the record asked about, as
// the query left it, and the current record stays the one the query made current.
void ProductGridTest::deleteConfirmedWhileATerminalIsAnsweredDeletesTheRecordAsked_data() {
    QTest::addColumn<QString>("before");   // what the operator does on the second row first
    QTest::addColumn<int>("queried");      // the record the terminal asks for, -1: not in the table
    QTest::addColumn<QString>("deleted");  // the barcode that is gone afterwards
    QTest::addColumn<QString>("current");  // the barcode of the current record afterwards
    QTest::addColumn<int>("currentRow");
    // The delete counts as one change. A second one is added when the query stored what the
    // operator had typed, so the edit and insert rows expect 2.
    QTest::addColumn<int>("changes");
    const QString code1 = QString::fromStdString(sampleBarcode(1));
    const QString code2 = QString::fromStdString(sampleBarcode(2));
    const QString code3 = QString::fromStdString(sampleBarcode(3));
    QTest::newRow("browse, query not found") << "browse" << -1 << code1 << code2 << 1 << 1;
    // The query makes record 3 current at row 3; deleting row 1 above it moves it up to row 2.
    QTest::newRow("browse, query moved elsewhere") << "browse" << 3 << code1 << code3 << 2 << 1;
    QTest::newRow("edit typed, query not found posts it") << "edit" << -1 << code1 << code2 << 1 << 2;
    QTest::newRow("edit typed, query posts it and moves") << "edit" << 3 << code1 << code3 << 2 << 2;
    // The new record is stored at row 1 and deleted from there, so sample record 1, which it had
    // pushed to row 2, takes row 1 again.
    QTest::newRow("new record typed, query not found posts it") << "insert" << -1 << "555" << code1 << 1 << 2;
    // With "555" at row 1 the five records put sample record 3 at row 4. Once "555" is deleted it
    // stands at row 3.
    QTest::newRow("new record typed, query posts it and moves") << "insert" << 3 << "555" << code3 << 3 << 2;
}

void ProductGridTest::deleteConfirmedWhileATerminalIsAnsweredDeletesTheRecordAsked() {
    QFETCH(QString, before);
    QFETCH(int, queried);
    QFETCH(QString, deleted);
    QFETCH(QString, current);
    QFETCH(int, currentRow);
    QFETCH(int, changes);
    // Key and button must behave alike, so both run on the same data, with a new fixture for each
    // pass because a pass changes the table.
    for (const bool byKey : {false, true}) {
        PageFixture f(4);
        f.press(RecordNavigator::Next);
        if (before == "edit") {
            f.editField(ProductField::Description, "MUDADO");  // left in the open cell
        } else if (before == "insert") {
            f.key(Qt::Key_Insert);
            f.toColumn(ProductField::Barcode);
            f.type("555");
        }
        const std::string barcode = queried < 0 ? "000" : sampleBarcode(static_cast<std::size_t>(queried));
        // The query runs from inside the question, after the record to delete is settled and
        // before the answer is acted on. The lambda holds references, which is enough as the
        // question is over before this pass ends.
        f.whileAsking = [&f, &barcode] { f.terminalQuery(barcode); };
        if (byKey) {
            f.key(Qt::Key_Delete, Qt::ControlModifier);
        } else {
            f.press(RecordNavigator::Delete);
        }
        QCOMPARE(f.confirmations, 1);
        // The terminal was answered while the box was open.
        QCOMPARE(f.link.productAnswers.size() + f.link.notFoundAnswers.size(), std::size_t{1});
        QCOMPARE(f.table.state(), TableState::Browse);
        // Four records less the deleted one make 3; with the new record stored by the query it is
        // five less one.
        QCOMPARE(f.table.rowCount(), std::size_t{3} + (before == "insert" ? 1 : 0));
        QVERIFY(!column(f, ProductField::Barcode).contains(deleted));
        // In the edit cases the query has stored "MUDADO" in the record asked about, so the text
        // must have gone together with that record.
        QVERIFY(!column(f, ProductField::Description).contains("MUDADO"));
        QCOMPARE(f.table.changeCount(), std::uint64_t(changes));
        QCOMPARE(f.table.currentRow(), std::optional<std::size_t>(static_cast<std::size_t>(currentRow)));
        QCOMPARE(f.cell(static_cast<std::size_t>(currentRow), ProductField::Barcode), current);
        QCOMPARE(f.grid().currentIndex().row(), currentRow);
        // No message may appear: the record was still there, though perhaps stored anew or no
        // longer current.
        QVERIFY(f.messages.isEmpty());
        QVERIFY(f.errors.isEmpty());
    }
}

// The record asked about is gone by the time OK is pressed: nothing is deleted, and the
// operator is told so.
void ProductGridTest::deleteConfirmedAfterTheRecordWentDeletesNothingAndSaysSo() {
    PageFixture f(4);
    f.press(RecordNavigator::Next);
    f.key(Qt::Key_Insert);  // never typed into: a query drops it
    f.whileAsking = [&f] { f.terminalQuery(sampleBarcode(3)); };
    // The question is about the empty record at row 1. The query then drops it and makes sample
    // record 3 current at row 3, so a delete by row number or of the current record would hit a
    // wrong one.
    f.key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.confirmations, 1);
    QCOMPARE(f.link.productAnswers.size(), std::size_t{1});
    QCOMPARE(f.table.rowCount(), std::size_t{4});
    // Neither the dropped empty record nor the delete that found nothing counts as a change.
    QCOMPARE(f.table.changeCount(), std::uint64_t{0});
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{3});
    QCOMPARE(
        f.messages,
        QStringList{QString::fromUtf8("O registro não consta mais na Base de Dados; nada foi excluído.")});
    QVERIFY(f.errors.isEmpty());
}

void ProductGridTest::navigatorOnAnEmptyTable() {
    PageFixture f(0);
    for (int b = 0; b < RecordNavigator::kButtonCount; ++b) {
        // With no record there is nothing to move to, delete or refresh; Edit stays enabled
        // because it begins a new record here.
        const bool expected = b == RecordNavigator::Insert || b == RecordNavigator::Edit;
        QVERIFY2(f.navigator().button(static_cast<RecordNavigator::Button>(b))->isEnabled() == expected,
                 qPrintable(QString("button %1").arg(b)));
    }
    // Without a current record the key must not even ask.
    f.key(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.confirmations, 0);

    f.press(RecordNavigator::Edit);  // edit on an empty table inserts
    QCOMPARE(f.table.state(), TableState::Insert);
    QVERIFY(f.navigator().button(RecordNavigator::Post)->isEnabled());
    QVERIFY(f.navigator().button(RecordNavigator::Cancel)->isEnabled());
    QVERIFY(!f.navigator().button(RecordNavigator::Edit)->isEnabled());
}

void ProductGridTest::navigatorPriorOnTheFirstRecord() {
    PageFixture f(3);
    auto enabled = [&f](RecordNavigator::Button b) { return f.navigator().button(b)->isEnabled(); };
    // Opened: the beginning mark is set.
    QVERIFY(!enabled(RecordNavigator::First));
    // Prior and First depend on the beginning mark, not on row 0: the same row is reached below
    // with both buttons enabled.
    QVERIFY(!enabled(RecordNavigator::Prior));
    QVERIFY(enabled(RecordNavigator::Next));

    f.press(RecordNavigator::Next);
    f.press(RecordNavigator::Prior);  // back on the first record, mark clear
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{0});
    QVERIFY(enabled(RecordNavigator::Prior));
    QVERIFY(enabled(RecordNavigator::First));

    // The table learns that it is at the beginning by trying to go before the first record. The
    // row stays 0, the mark is set, and both buttons go off.
    f.press(RecordNavigator::Prior);  // pressed there once: now it is the beginning
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{0});
    QVERIFY(!enabled(RecordNavigator::Prior));
    QVERIFY(!enabled(RecordNavigator::First));

    // A change made elsewhere (a find, as a terminal query makes it) updates the buttons.
    QVERIFY(f.table.find(u16(sampleBarcode(2))));
    QVERIFY(enabled(RecordNavigator::Prior));
    // Row 2 is the last of three, yet Next stays enabled: a find that lands on the last record
    // does not set the end mark.
    QVERIFY(enabled(RecordNavigator::Next));
}

void ProductGridTest::navigatorKeys() {
    PageFixture f(3);
    f.navigator().setFocus();
    QCOMPARE(f.navigator().focusedButton(), int(RecordNavigator::First));
    // Two steps lead from First over Prior to Next. Prior is disabled at this point, so the arrow
    // keys walk over disabled buttons too.
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(&f.navigator(), Qt::Key_Right);
    }
    QCOMPARE(f.navigator().focusedButton(), int(RecordNavigator::Next));
    QVERIFY(f.navigator().button(RecordNavigator::Next)->hasFocusMark());
    QTest::keyClick(&f.navigator(), Qt::Key_Space);
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{1});

    QTest::keyClick(&f.navigator(), Qt::Key_Left);
    QTest::keyClick(&f.navigator(), Qt::Key_Left);
    QTest::keyClick(&f.navigator(), Qt::Key_Left);  // stays on the first button
    QCOMPARE(f.navigator().focusedButton(), int(RecordNavigator::First));
    // First is enabled again because the move to row 1 cleared the beginning mark. Pressing it
    // sets the mark and so disables the very button that has the focus mark.
    QTest::keyClick(&f.navigator(), Qt::Key_Space);
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{0});
    QTest::keyClick(&f.navigator(), Qt::Key_Space);  // disabled now: nothing happens
    QCOMPARE(f.table.currentRow(), std::optional<std::size_t>{0});
    // The navigator as a whole holds the focus, so a disabled button must not send it elsewhere.
    QVERIFY(f.navigator().hasFocus());
}

void ProductGridTest::priceCellsFollowTheRegionalSettings() {
    PageFixture f(3);
    QAbstractItemModel& model = *f.grid().model();
    const QModelIndex price = model.index(1, int(ProductField::Price));
    // A no-break space stands between the symbol and the number; a plain blank in the expected
    // text would not compare equal.
    QCOMPARE(price.data().toString(), QString::fromUtf16(u"R$\u00A01,50"));
    QSignalSpy repaints(&model, &QAbstractItemModel::dataChanged);
    f.table.setRegionalSettings(RegionalSettings{});
    QCOMPARE(repaints.count(), 1);
    // Argument 1 of dataChanged is the bottom right index. Row 2 is the last of three, so one
    // signal reaches down to the end of the table.
    QCOMPARE(repaints[0][1].toModelIndex().row(), 2);
    QCOMPARE(price.data().toString(), QString("$1.50"));
    // The edit text leaves out the currency symbol but follows the new decimal separator.
    QCOMPARE(price.data(Qt::EditRole).toString(), QString("1.50"));
}

QTEST_MAIN(ProductGridTest)
#include "ProductGridTest.moc"

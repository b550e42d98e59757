/*
 * Shows the table in a view whose current row follows the table's record: keys and clicks become
 * table calls, and the model's signals bring the view along through followTable. The view itself
 * contributes the column, kept in column_ as a logical index. Typed text stays in the cell editor
 * until flushEditor writes it into the record. Operations on the record go through run, whose
 * result tells the callers whether to close the editor, change the column or let the focus go.
 */
#include "page/ProductGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <array>

#include "catalogue/ProductTable.h"
#include "page/GridKeys.h"
#include "page/ProductCellDelegate.h"
#include "page/ProductTableModel.h"
#include "page/RecordDeletion.h"

namespace consulta::page {

namespace {

constexpr int kIndicatorWidth = 12;
// Default column widths in characters, before the window sets its own pixel widths.
constexpr std::array<int, 3> kDisplayWidths = {32, 35, 15};

}  // namespace

ProductGrid::ProductGrid(ProductTableModel& model, char16_t decimalSymbol, ProductPageHooks hooks,
                         QWidget* parent)
    : QTableView(parent), model_(model), table_(model.table()), hooks_(std::move(hooks)) {
    // An open editor has the focus and receives the keys itself, so the delegate passes the grid's
    // keys back through editorKey. The delegate is a child of the grid.
    delegate_ =
        new ProductCellDelegate([this](const QKeyEvent& key) { return editorKey(key); }, decimalSymbol, this);
    setItemDelegate(delegate_);

    // Fixed row heights before the model arrives: the header then never measures a row.
    QHeaderView* rows = verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    rows->setMinimumSectionSize(1);
    rows->setFixedWidth(kIndicatorWidth);
    rows->setDefaultAlignment(Qt::AlignCenter);
    rows->setSectionsClickable(false);
    rows->setHighlightSections(false);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);

    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // These triggers merely ask for an editor; edit() turns them down while the record is not
    // being edited.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    // With this on, Qt offers Tab and Shift+Tab to keyPressEvent first and moves the focus when
    // the event comes back ignored. That is how the focus gets out backwards at the first cell.
    setTabKeyNavigation(true);
    // Scrolling by item makes the scroll bar's value a row number, which centreOn relies on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSortingEnabled(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setShowGrid(true);

    setModel(&model_);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // With digits 7 pixels wide, the first column gets 32 * 7 + 4 = 228 pixels.
    for (std::size_t c = 0; c < kDisplayWidths.size(); ++c) {
        setColumnWidth(static_cast<int>(c), kDisplayWidths[c] * digit + 4);
    }

    // Connected after setModel, so on a model reset the view drops its current index first and
    // followTable then sets it again.
    connect(&model_, &ProductTableModel::currentRecordChanged, this, &ProductGrid::followTable);
    connect(&model_, &ProductTableModel::modelReset, this, &ProductGrid::followTable);
    connect(&model_, &ProductTableModel::recordFoundAt, this, &ProductGrid::centreOn);
    // Watched on the application because the focus can leave from the cell editor as well as from
    // the grid itself.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, &ProductGrid::focusChanged);
    followTable();
}

// The base destructor moves the focus away from the editor; that is no longer our business.
ProductGrid::~ProductGrid() {
    disconnect(focusWatch_);
}

QLineEdit* ProductGrid::cellEditor() const {
    return delegate_->editor();
}

// Counts whole rows: 250 pixels at 20 per row give 12. The minimum of 1 keeps the page keys moving
// in a very low viewport.
int ProductGrid::visibleRowCount() const {
    return std::max(1, viewport()->height() / verticalHeader()->defaultSectionSize());
}

void ProductGrid::flushEditor() {
    QLineEdit* editor = cellEditor();
    if (editor == nullptr || !editor->isModified()) {
        return;
    }
    const catalogue::ProductField field = ProductTableModel::fieldOf(delegate_->editorColumn());
    table_.setFieldText(field, editor->text().toStdU16String());
    // Cleared after the table has taken the text. If setFieldText throws, the text still counts as
    // typed, so the delegate does not overwrite it and a later flush tries again.
    editor->setModified(false);
}

// Runs the operation inside the page's guard and returns true only if it reached its end; an
// exception skips the assignment and leaves the flag false.
bool ProductGrid::run(const std::function<void()>& operation) const {
    bool completed = false;
    hooks_.guard([&] {
        operation();
        completed = true;
    });
    return completed;
}

// --- keys -----------------------------------------------------------------------------------

void ProductGrid::keyPressEvent(QKeyEvent* event) {
    if (gridKey(*event)) {
        event->accept();
        return;
    }
    if (gridkeys::moves(gridkeys::actionOf(*event))) {
        // Every other cursor key would move the view's current cell behind the table's back.
        event->ignore();
        return;
    }
    // Typing: the view opens the editor only where the model allows it.
    QTableView::keyPressEvent(event);
}

bool ProductGrid::gridKey(const QKeyEvent& key) {
    if (!table_.isOpen()) {
        return false;
    }
    using gridkeys::Action;
    // The result of run is not passed on: a key whose operation failed still counts as used. False
    // means the key is left to the caller.
    switch (gridkeys::actionOf(key)) {
        case Action::None:
            return false;
        case Action::LineUp:
            run([this] { lineUp(); });
            return true;
        case Action::LineDown:
            run([this] { lineDown(); });
            return true;
        case Action::PageUp:
            run([this] { table_.moveBy(-visibleRowCount()); });
            return true;
        case Action::PageDown:
            run([this] { table_.moveBy(visibleRowCount()); });
            return true;
        case Action::FirstRecord:
            run([this] { table_.first(); });
            return true;
        case Action::LastRecord:
            run([this] { table_.last(); });
            return true;
        case Action::NextCell:
            tab(true);
            return true;
        case Action::PriorCell:
            // Backwards from the very first cell the focus may leave the grid.
            if (visualColumn() == 0 && table_.currentRow().value_or(0) == 0) {
                // Without a current record the row counts as 0, so the focus can leave an empty
                // table too.
                return false;
            }
            tab(false);
            return true;
        case Action::FirstColumn:
            toVisualColumn(0);
            return true;
        case Action::LastColumn:
            toVisualColumn(model_.columnCount() - 1);
            return true;
        case Action::ColumnLeft:
            toVisualColumn(std::max(0, visualColumn() - 1));
            return true;
        case Action::ColumnRight:
            toVisualColumn(std::min(model_.columnCount() - 1, visualColumn() + 1));
            return true;
        case Action::Enter:
            enter();
            return true;
        case Action::Escape:
            escape();
            return true;
        case Action::Insert:
            run([this] { table_.insert(); });
            return true;
        case Action::Delete:
            run([this] { deleteCurrentRecordIfConfirmed(table_, hooks_); });
            return true;
    }
    return false;
}

bool ProductGrid::editorKey(const QKeyEvent& key) {
    if (gridKey(key)) {
        return true;
    }
    // Declined only at the very first cell: as from the grid, the focus leaves backwards, and
    // leaving the grid takes care of the typed text.
    if (table_.isOpen() && gridkeys::actionOf(key) == gridkeys::Action::PriorCell) {
        // The grid takes the focus from the editor first, which focusChanged ignores as a move
        // inside the grid. The step backwards then leaves from the grid, and focusChanged calls
        // leaveGrid.
        setFocus(Qt::BacktabFocusReason);
        focusNextPrevChild(false);
    }
    return true;
}

// Going up from an empty new last record consists of dropping it; no further step is made.
void ProductGrid::lineUp() {
    if (untouchedAppend()) {
        table_.cancel();
    } else {
        table_.prior();
    }
}

// Returns false when it stays on an empty new last record, so that tab() does not jump to the
// first column. An end mark after next() is taken as going down from the last record, and a new
// one is appended.
bool ProductGrid::lineDown() {
    if (untouchedInsert()) {
        // An empty new record at the end stays the last one; elsewhere it is dropped.
        if (untouchedAppend()) {
            return false;
        }
        table_.cancel();
        return true;
    }
    table_.next();
    if (table_.eof()) {
        table_.append();
    }
    return true;
}

// Steps through the cells in the order shown on screen. With three columns, Tab goes 0, 1, 2 and
// then to column 0 of the next line; backwards from 0 it goes to column 2 of the line above. The
// editor is committed first, so a text the table refuses keeps the cell where it is.
void ProductGrid::tab(bool forward) {
    const int last = model_.columnCount() - 1;
    const int visual = visualColumn();
    if (forward ? visual < last : visual > 0) {
        if (commitEditor()) {
            toVisualColumn(visual + (forward ? 1 : -1));
        }
        return;
    }
    if (!commitEditor()) {
        return;
    }
    // Stays false if the line move throws or lineDown declines, and the column is then kept.
    bool moved = false;
    if (forward) {
        run([&] { moved = lineDown(); });
    } else {
        run([&] {
            lineUp();
            moved = true;
        });
    }
    if (moved) {
        toVisualColumn(forward ? 0 : last);
    }
}

void ProductGrid::enter() {
    if (cellEditor() != nullptr) {
        commitEditor();
    } else if (currentIndex().isValid()) {
        edit(currentIndex());  // all triggers: the one way that opens a browsed record's cell
    }
}

void ProductGrid::escape() {
    if (editorModified()) {
        // Only the typed text is taken back; the record keeps what it held.
        closeCellEditor();
        return;
    }
    closeCellEditor();
    // Reached when no typed text was pending, so taking back a text and then the whole record
    // takes two presses.
    if (table_.isEditing()) {
        run([this] { table_.cancel(); });
    }
}

// The titles can be dragged, so position and column differ: logical column 2 dragged to the front
// has visual position 0.
int ProductGrid::visualColumn() const {
    return horizontalHeader()->visualIndex(column_);
}

void ProductGrid::toVisualColumn(int visualColumn) {
    toColumn(horizontalHeader()->logicalIndex(visualColumn));
}

void ProductGrid::toColumn(int logicalColumn) {
    // logicalIndex answers -1 for a position that does not exist. Without a current record the
    // column is just remembered, and followTable uses it later.
    if (logicalColumn < 0 || logicalColumn == column_) {
        return;
    }
    column_ = logicalColumn;
    if (const auto row = table_.currentRow()) {
        setCurrentIndex(model_.index(static_cast<int>(*row), column_));
    }
}

// --- the cell editor ----------------------------------------------------------------------------

bool ProductGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (!table_.isEditing() && trigger != AllEditTriggers) {
        return false;
    }
    const bool opened = QTableView::edit(index, trigger, event);
    if (QLineEdit* editor = cellEditor()) {
        // An editor opened on a browsed record is for reading; followTable lifts this once the
        // record is being edited.
        editor->setReadOnly(!table_.isEditing());
    }
    return opened;
}

bool ProductGrid::editorModified() const {
    const QLineEdit* editor = cellEditor();
    return editor != nullptr && editor->isModified();
}

bool ProductGrid::untouchedInsert() const {
    // Text still in the editor is unknown to the table, so it has to be asked for separately;
    // otherwise a new record with typed text would be dropped as empty.
    return table_.state() == catalogue::TableState::Insert && !table_.isModified() && !editorModified();
}

bool ProductGrid::untouchedAppend() const {
    // By its row, not by the end mark: the mark stays set when a record is inserted in front
    // of the last one after Ctrl+End.
    return untouchedInsert() && table_.currentRow() == table_.rowCount() - 1;
}

// Returns true when no editor is left open, including when there was none. If the write fails the
// editor stays open with its text.
bool ProductGrid::commitEditor() {
    if (cellEditor() == nullptr) {
        return true;
    }
    if (!run([this] { flushEditor(); })) {
        return false;
    }
    closeCellEditor();
    return true;
}

// Drops whatever text was not flushed before, since the delegate's setModelData writes nothing.
void ProductGrid::closeCellEditor() {
    if (QLineEdit* editor = cellEditor()) {
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

// --- mouse --------------------------------------------------------------------------------------

void ProductGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex target = indexAt(event->position().toPoint());
    if (!target.isValid() || !table_.isOpen()) {
        return;
    }
    // A click on another row moves the table first, and one on another column of the same row
    // commits the editor first; if either fails, the click has no effect.
    const auto clickedRow = static_cast<std::size_t>(target.row());
    if (table_.currentRow() != clickedRow) {
        if (!run([&] { table_.moveTo(clickedRow); })) {
            return;
        }
    } else if (target.column() != column_ && !commitEditor()) {
        return;
    }
    // Asked again after moveTo: should the table stand elsewhere, the view must not make the
    // clicked cell current.
    if (table_.currentRow() == clickedRow) {
        QTableView::mousePressEvent(event);  // the column, and the double click that edits
    }
}

void ProductGrid::mouseMoveEvent(QMouseEvent* event) {
    // Dragging over the cells would move the current cell without the table knowing.
    if (event->buttons() == Qt::NoButton) {
        QTableView::mouseMoveEvent(event);
    }
}

void ProductGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // An invalid index, as after a reset, leaves column_ alone, so followTable can return to the
    // same column.
    if (current.isValid()) {
        column_ = current.column();
    }
    QTableView::currentChanged(current, previous);
}

// --- following the table ------------------------------------------------------------------------

void ProductGrid::followTable() {
    const auto row = table_.currentRow();
    if (!row) {
        setCurrentIndex({});
    } else {
        const QModelIndex target = model_.index(static_cast<int>(*row), column_);
        if (currentIndex() != target) {
            setCurrentIndex(target);
        }
    }
    if (!table_.isEditing()) {
        // Text not yet flushed is lost here, so it has to be written before the record stops being
        // edited.
        closeCellEditor();
    } else if (QLineEdit* editor = cellEditor()) {
        editor->setReadOnly(false);  // opened in browse, the record is now being edited
    }
}

void ProductGrid::centreOn(int row) {
    followTable();
    if (!isVisible()) {
        // A hidden grid may not have its final height yet, so showEvent does the centring.
        centrePending_ = true;
        return;
    }
    // Brings the scroll range up to date, or setValue could be cut to the old one.
    updateGeometries();
    const int shown = visibleRowCount();
    // With 11 rows shown out of 100, row 50 puts row 45 on top, row 2 is held at 0 and row 98 at
    // 89. When all rows fit, the upper bound is 0.
    const int top = std::clamp(row - (shown - 1) / 2, 0, std::max(0, model_.rowCount() - shown));
    verticalScrollBar()->setValue(top);
}

void ProductGrid::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    if (centrePending_) {
        centrePending_ = false;
        // Centres on the record current now, which may have changed since the request.
        if (const auto row = table_.currentRow()) {
            centreOn(static_cast<int>(*row));
        }
    }
}

// --- focus ----------------------------------------------------------------------------------------

bool ProductGrid::owns(const QWidget* widget) const {
    return widget == this || isAncestorOf(widget);
}

void ProductGrid::focusChanged(QWidget* old, QWidget* now) {
    // Boxes are other windows and an inactive window has no focus: neither leaves the grid.
    if (old == nullptr || now == nullptr || !owns(old) || owns(now) || now->window() != window()) {
        return;
    }
    if (!table_.isOpen()) {
        return;
    }
    if (!run([this] { leaveGrid(); })) {
        // If the text could not be written, the focus returns to the editor, or to the grid if
        // none is open. The focus change this causes starts outside the grid, so the first check
        // ends it.
        QWidget* back = cellEditor();
        (back != nullptr ? back : static_cast<QWidget*>(this))->setFocus(Qt::OtherFocusReason);
    }
}

void ProductGrid::leaveGrid() {
    if (untouchedInsert()) {
        table_.cancel();
        return;
    }
    // Flushed before closing: if the write throws, the editor is still open for focusChanged to
    // return to.
    flushEditor();
    closeCellEditor();
}

}  // namespace consulta::page

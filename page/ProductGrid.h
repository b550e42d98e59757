// GridProdutos: the product table in a grid with an indicator column, one row per record.
// Every key, click and focus change that would move the current record or end an edit is
// turned into the table's own operation; the grid then follows the table's current record.
#pragma once

#include <QTableView>
#include <functional>

#include "page/ProductPageHooks.h"

class QLineEdit;

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::page {

class ProductTableModel;
class ProductCellDelegate;

class ProductGrid : public QTableView {
    Q_OBJECT
public:
    // `decimalSymbol`: the separator the price editor lets through, fixed for the run.
    ProductGrid(ProductTableModel& model, char16_t decimalSymbol, ProductPageHooks hooks,
                QWidget* parent = nullptr);
    ~ProductGrid() override;

    // Puts the operator's typed text into the record being edited; nothing when none was
    // typed. Throws what the table's setFieldText throws (an invalid price); the editor then
    // keeps the text.
    void flushEditor();
    // The open cell editor, or null.
    QLineEdit* cellEditor() const;
    // Data rows that fit whole in the grid.
    int visibleRowCount() const;

    using QTableView::edit;

protected:
    // A browsed record's cell opens only on Enter: typing and double clicks open nothing
    // there, since automatic edit is off. Opened in browse, the editor takes no typing until
    // the record is edited.
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyboardSearch(const QString&) override {}
    void showEvent(QShowEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // The grid's keys, from the grid or from its cell editor; false when the key is not one.
    bool gridKey(const QKeyEvent& key);
    // A grid key the open cell editor hands on.
    bool editorKey(const QKeyEvent& key);
    // Runs a table operation through the window's guard; false when it raised an error.
    bool run(const std::function<void()>& operation) const;

    void lineUp();
    bool lineDown();  // false when it did nothing
    void tab(bool forward);
    void enter();
    void escape();
    void toColumn(int logicalColumn);
    void toVisualColumn(int visualColumn);
    int visualColumn() const;

    // The record is new and neither the record nor the editor holds anything typed.
    bool untouchedInsert() const;
    // The same, appended after the last record.
    bool untouchedAppend() const;
    bool editorModified() const;
    bool commitEditor();
    void closeCellEditor();

    void followTable();
    void centreOn(int row);
    void focusChanged(QWidget* old, QWidget* now);
    void leaveGrid();
    bool owns(const QWidget* widget) const;

    ProductTableModel& model_;
    catalogue::ProductTable& table_;
    ProductPageHooks hooks_;
    ProductCellDelegate* delegate_;  // owned by this view
    int column_ = 0;                 // the current column, kept while the table is empty
    bool centrePending_ = false;     // a find came while the grid was hidden
    QMetaObject::Connection focusWatch_;
};

}  // namespace consulta::page

// The grid's cell editors: a line editor per cell with the field's edit size, and for the
// price a filter that lets only number characters through. The editor's keys that move or
// end the edit go to the grid, which writes the text into the record through the table.
#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class QKeyEvent;

namespace consulta::page {

class ProductCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `gridKey` gets the grid keys that leave the editor (gridkeys::leavesTheEditor: the
    // moves between records and cells, Enter, Escape, Insert without Shift or Ctrl,
    // Ctrl+Delete) and answers whether it used them. `decimalSymbol` is the one separator
    // the price takes.
    ProductCellDelegate(std::function<bool(const QKeyEvent&)> gridKey, char16_t decimalSymbol,
                        QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    // Leaves the operator's typed text alone; a fresh editor starts from the edit text.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // Nothing: the grid writes the text through the table, where a refusal can be reported.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // The open cell editor and its column, if any (none once the view has released it).
    // Checked on every use: an editor being destroyed is no longer a line editor.
    QLineEdit* editor() const { return qobject_cast<QLineEdit*>(editor_.data()); }
    int editorColumn() const { return editorColumn_; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    bool refusesTyping(const QKeyEvent& key) const;
    static bool isGridKey(const QKeyEvent& key);

    std::function<bool(const QKeyEvent&)> gridKey_;
    char16_t decimalSymbol_;
    mutable QPointer<QWidget> editor_;
    mutable int editorColumn_ = -1;
};

}  // namespace consulta::page

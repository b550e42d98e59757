#include "page/ProductCellDelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "catalogue/ProductTable.h"
#include "page/GridKeys.h"
#include "page/ProductTableModel.h"

namespace consulta::page {

namespace {

// The characters a price cell takes: digits, signs, exponent letters, the separator.
bool isPriceCharacter(QChar c, char16_t decimalSymbol) {
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'E' || c == u'e' ||
           c == QChar(decimalSymbol);
}

}  // namespace

ProductCellDelegate::ProductCellDelegate(std::function<bool(const QKeyEvent&)> gridKey,
                                         char16_t decimalSymbol, QObject* parent)
    : QStyledItemDelegate(parent), gridKey_(std::move(gridKey)), decimalSymbol_(decimalSymbol) {}

QWidget* ProductCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
    auto* editor = new QLineEdit(parent);  // owned by the view, which deletes it on close
    editor->setFrame(false);
    switch (ProductTableModel::fieldOf(index.column())) {
        case catalogue::ProductField::Barcode:
            editor->setMaxLength(static_cast<int>(catalogue::ProductTable::kBarcodeEditSize));
            break;
        case catalogue::ProductField::Description:
            editor->setMaxLength(static_cast<int>(catalogue::ProductTable::kDescriptionEditSize));
            break;
        case catalogue::ProductField::Price:
            editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
    }
    editor_ = editor;
    editorColumn_ = index.column();
    return editor;
}

void ProductCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr || line->isModified()) {
        return;
    }
    line->setText(index.data(Qt::EditRole).toString());
}

void ProductCellDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void ProductCellDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // The view hides a released editor and deletes it later; from now on it is not the open one.
    if (editor == editor_) {
        editor_ = nullptr;
        editorColumn_ = -1;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool ProductCellDelegate::refusesTyping(const QKeyEvent& key) const {
    if (editorColumn_ != static_cast<int>(catalogue::ProductField::Price)) {
        return false;
    }
    // Control characters (Backspace, Ctrl+V and the like) are editing, not typing.
    for (const QChar c : key.text()) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F && !isPriceCharacter(c, decimalSymbol_)) {
            return true;
        }
    }
    return false;
}

bool ProductCellDelegate::isGridKey(const QKeyEvent& key) {
    return gridkeys::leavesTheEditor(key);
}

// Not the base filter: when the focus leaves the editor it commits through setModelData, which
// writes nothing here, and closes the editor, so the typed text would be gone before the grid
// writes it into the record, and a price the table refuses could not keep its editor open.
// The keys it handles itself (Tab, Enter, Escape) are grid keys, handed on below.
bool ProductCellDelegate::eventFilter(QObject* object, QEvent* event) {
    if (object != editor_.data()) {
        return QObject::eventFilter(object, event);  // NOLINT(bugprone-parent-virtual-call): see above
    }
    switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // Keep the grid's keys away from window shortcuts while a cell is edited.
            auto* key = static_cast<QKeyEvent*>(event);
            if (isGridKey(*key)) {
                key->accept();
                return true;
            }
            return false;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (isGridKey(*key)) {
                gridKey_(*key);
                return true;
            }
            if (refusesTyping(*key)) {
                QApplication::beep();
                return true;
            }
            return false;
        }
        default:
            // Focus leaving is the grid's business, not the editor's.
            return false;
    }
}

}  // namespace consulta::page

/*
 * Passes each read straight to the table and turns the table's change notices into the signals
 * that Qt views expect. An insertion, removal or reset arrives as two calls, one before and one
 * after the change, which become the begin and end calls of the Qt model; the table has to send
 * both, in that order. The model also remembers which row carries the state marker, so that a
 * cursor move repaints both the row left and the row entered.
 */
#include "page/ProductTableModel.h"

#include <QIcon>
#include <array>

#include "page/PagePictures.h"

namespace consulta::page {

namespace {

// The order has to match ProductField, since a column number is cast to a field; the size also
// sets the column count.
constexpr std::array<const char*, 3> kTitles = {"BarCode", "Produto", "Preco"};

}  // namespace

ProductTableModel::ProductTableModel(catalogue::ProductTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    // From here on the table calls this object, and the destructor calls the table to end that, so
    // the table must outlive the model.
    table_.addObserver(*this);
    markerRow_ = table_.currentRow();
}

ProductTableModel::~ProductTableModel() {
    table_.removeObserver(*this);
}

int ProductTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : static_cast<int>(table_.rowCount());
}

int ProductTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kTitles.size());
}

QVariant ProductTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    const catalogue::ProductField field = fieldOf(index.column());
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdU16String(table_.displayText(row, field));
        case Qt::EditRole:
            return QString::fromStdU16String(table_.editText(row, field));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(
                Qt::AlignVCenter |
                (field == catalogue::ProductField::Price ? Qt::AlignRight : Qt::AlignLeft));
        default:
            return {};
    }
}

QVariant ProductTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < columnCount()) {
            return QString::fromLatin1(kTitles[static_cast<std::size_t>(section)]);
        }
        return {};
    }
    // The indicator column shows no numbers, only the marker of the current row.
    if (role == Qt::DecorationRole && table_.currentRow() == static_cast<std::size_t>(section)) {
        return pagepictures::rowMarker(table_.state());
    }
    return {};
}

Qt::ItemFlags ProductTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (table_.currentRow() == static_cast<std::size_t>(index.row())) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

void ProductTableModel::rowAboutToBeInserted(std::size_t row) {
    const int at = static_cast<int>(row);
    // Both bounds are inclusive, so equal ones announce a single row: for row 5 the range is 5 to
    // 5.
    beginInsertRows({}, at, at);
}

void ProductTableModel::rowInserted(std::size_t) {
    endInsertRows();
}

void ProductTableModel::rowAboutToBeRemoved(std::size_t row) {
    const int at = static_cast<int>(row);
    beginRemoveRows({}, at, at);
}

void ProductTableModel::rowRemoved(std::size_t) {
    endRemoveRows();
}

void ProductTableModel::rowChanged(std::size_t row) {
    const int at = static_cast<int>(row);
    emit dataChanged(index(at, 0), index(at, columnCount() - 1));
}

void ProductTableModel::aboutToReset() {
    beginResetModel();
}

void ProductTableModel::reset() {
    endResetModel();
    // The remembered row means nothing after a reset, and views read everything again, so it is
    // replaced without a repaint.
    markerRow_ = table_.currentRow();
}

void ProductTableModel::cursorChanged() {
    // The old marker row may already be gone; the header ignores sections past the end.
    repaintMarker(markerRow_);
    // Replaced only after the old row was repainted. When the row stayed and only the state
    // changed, both repaints hit the same section and bring the new picture.
    markerRow_ = table_.currentRow();
    repaintMarker(markerRow_);
    emit currentRecordChanged();
}

void ProductTableModel::recordFound(std::size_t row) {
    emit recordFoundAt(static_cast<int>(row));
}

void ProductTableModel::textsChanged() {
    // One range for all rows: the view repaints what it shows, whatever the table's size.
    const int last = rowCount() - 1;
    // An empty table gives last = -1 and has no cell to name. With 40 rows the range runs from (0,
    // 0) to (39, 2).
    if (last >= 0) {
        emit dataChanged(index(0, 0), index(last, columnCount() - 1));
    }
}

void ProductTableModel::repaintMarker(std::optional<std::size_t> row) {
    // After a removal the remembered row can lie past the end: row 9 is skipped once only 9 rows
    // are left.
    if (row && *row < table_.rowCount()) {
        const int at = static_cast<int>(*row);
        emit headerDataChanged(Qt::Vertical, at, at);
    }
}

}  // namespace consulta::page

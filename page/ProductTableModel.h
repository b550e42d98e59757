// DSProdutos: the product table seen as a Qt item model, one row per record in the table's
// order. Virtual: it holds no copy of the records and asks the table for each visible cell,
// so a million records cost no more than forty. Editing goes through the table, never setData.
#pragma once

#include <QAbstractTableModel>
#include <optional>

#include "catalogue/ProductTable.h"

namespace consulta::page {

class ProductTableModel : public QAbstractTableModel, private catalogue::ProductTableObserver {
    Q_OBJECT
public:
    explicit ProductTableModel(catalogue::ProductTable& table, QObject* parent = nullptr);
    ~ProductTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Column titles; the vertical header carries the current row's state marker.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Only the current record's cells can open an editor. Whether it takes typing is the
    // table's state: automatic edit is off, and the grid decides when an editor opens.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static catalogue::ProductField fieldOf(int column) {
        return static_cast<catalogue::ProductField>(column);
    }
    catalogue::ProductTable& table() const { return table_; }

signals:
    // The current row, the table's state or a beginning/end mark changed.
    void currentRecordChanged();
    // A find moved the current record to `row`.
    void recordFoundAt(int row);

private:
    void rowAboutToBeInserted(std::size_t row) override;
    void rowInserted(std::size_t row) override;
    void rowAboutToBeRemoved(std::size_t row) override;
    void rowRemoved(std::size_t row) override;
    void rowChanged(std::size_t row) override;
    void aboutToReset() override;
    void reset() override;
    void cursorChanged() override;
    void recordFound(std::size_t row) override;
    void textsChanged() override;

    void repaintMarker(std::optional<std::size_t> row);

    catalogue::ProductTable& table_;
    // Where the marker was painted last, so it can be wiped when the cursor leaves.
    std::optional<std::size_t> markerRow_;
};

}  // namespace consulta::page

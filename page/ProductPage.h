// The product page: the grid GridProdutos, the record navigator DBNavigator1 and the search
// (EdtPesquisar, BtnPesquisar) over the product table. The window supplies its boxes and
// its one error guard, so the page never shows a box or catches an error of its own.
#pragma once

#include <QWidget>
#include <functional>

#include "catalogue/ProductTable.h"
#include "page/ProductPageHooks.h"

class QPushButton;
class QLineEdit;

namespace consulta::page {

class OfferForm;
class ProductTableModel;
class ProductGrid;
class RecordNavigator;

class ProductPage : public QWidget {
    Q_OBJECT
public:
    // `decimalSymbol` is the regional decimal symbol when the window is built: the only
    // separator the price cell editor lets the operator type.
    ProductPage(catalogue::ProductTable& table, char16_t decimalSymbol, ProductPageHooks hooks,
                QWidget* parent = nullptr);
    ~ProductPage() override;

    // The window's creation step: the grid's column widths 120, 225 and 85.
    void setColumnWidths();
    // Finds the barcode in the search box and shows what it found (the search button); also
    // what Enter runs while this page is shown and the focus is elsewhere than on a push button
    // or in the grid. Throws what the find throws (a pending edit that
    // cannot be stored); the caller runs it through the guard.
    void search();
    // The offer button: opens the offer form for the current record and stores what it gives
    // there, wherever a terminal's query has moved the current record meanwhile.
    void editOffer();
    // Stores `offer` on record `id`; false, with a box said, when the record is gone.
    bool storeOffer(catalogue::RecordId id, const catalogue::ProductOffer& offer);
    // The form editOffer() opens, for tests: made, not shown.
    OfferForm* makeOfferForm();

    ProductGrid* grid() const { return grid_; }
    RecordNavigator* navigator() const { return navigator_; }
    QLineEdit* searchBox() const { return searchBox_; }
    QPushButton* searchButton() const { return searchButton_; }
    QPushButton* offerButton() const { return offerButton_; }

private:
    catalogue::ProductTable& table_;
    ProductPageHooks hooks_;
    // Qt children of this page.
    ProductTableModel* model_;
    ProductGrid* grid_;
    RecordNavigator* navigator_;
    QLineEdit* searchBox_;
    QPushButton* searchButton_;
    QPushButton* offerButton_;
    char16_t decimalSymbol_;
};

}  // namespace consulta::page

// The product page: the grid GridProdutos, the record navigator DBNavigator1 and the search
// (EdtPesquisar, BtnPesquisar) over the product table. The window supplies its boxes and
// its one error guard, so the page never shows a box or catches an error of its own.
#pragma once

#include <QWidget>
#include <functional>

class ProductTable;
class QPushButton;
class QLineEdit;

struct ProductPageHooks {
    // The message box: modal, returns once OK is pressed.
    std::function<void(const QString& text)> showMessage;
    // The delete confirmation "Delete record?": true for OK.
    std::function<bool()> confirmDelete;
    // Runs a handler; an error it throws is shown in the error box.
    std::function<void(const std::function<void()>& handler)> guard;
};

class ProductPage : public QWidget {
    Q_OBJECT
public:
    // `decimalSymbol` is the regional decimal symbol when the window is built: the only
    // separator the price cell editor lets the operator type.
    ProductPage(ProductTable& table, char16_t decimalSymbol, ProductPageHooks hooks, QWidget* parent = nullptr);

    // FormCreate: the grid's column widths 120, 225 and 85.
    void setColumnWidths();
    // The search; also what Enter runs while this page is shown and the focus is elsewhere
    // than on a push button or in the grid.
    void BtnPesquisarClick();

    QWidget* grid() const;
    QLineEdit* searchBox() const;
    QPushButton* searchButton() const;

private:
    ProductTable& table_;
};

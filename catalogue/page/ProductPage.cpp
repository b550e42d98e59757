#include "ProductPage.h"

#include "ProductTable.h"

// Placeholder until the page is built: an empty page.
ProductPage::ProductPage(ProductTable& table, char16_t, ProductPageHooks, QWidget* parent)
    : QWidget(parent), table_(table) {}

void ProductPage::setColumnWidths() {}
void ProductPage::BtnPesquisarClick() {}
QWidget* ProductPage::grid() const { return nullptr; }
QLineEdit* ProductPage::searchBox() const { return nullptr; }
QPushButton* ProductPage::searchButton() const { return nullptr; }

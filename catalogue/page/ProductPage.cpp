#include "ProductPage.h"

#include "ProductTable.h"

ProductPage::ProductPage(ProductTable& table, QWidget* parent) : QWidget(parent), table_(table) {}

// The product page: grid, record navigator and search over the product table.
#pragma once

#include <QWidget>

class ProductTable;

class ProductPage : public QWidget {
    Q_OBJECT
public:
    ProductPage(ProductTable& table, QWidget* parent = nullptr);

private:
    ProductTable& table_;
};

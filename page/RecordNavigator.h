// DBNavigator1: nine equal buttons that move through the product table and edit it. Their
// enabled states follow the table's state and its beginning and end marks after every change,
// whoever made it. With the focus, Left and Right pick a button and Space presses it.
#pragma once

#include <QWidget>
#include <array>

#include "page/ProductPageHooks.h"

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::page {

class ProductTableModel;
class NavigatorButton;

class RecordNavigator : public QWidget {
    Q_OBJECT
public:
    enum Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, kButtonCount };

    RecordNavigator(ProductTableModel& model, ProductPageHooks hooks, QWidget* parent = nullptr);

    NavigatorButton* button(Button which) const { return buttons_[which]; }
    int focusedButton() const { return focused_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The enabled states from the table as it is now.
    void refresh();
    void press(Button which);
    void setFocusedButton(int index);
    void markFocus();

    catalogue::ProductTable& table_;
    ProductPageHooks hooks_;
    std::array<NavigatorButton*, kButtonCount> buttons_{};  // children of this widget
    int focused_ = First;
};

}  // namespace consulta::page

/*
 * Drives the product table from a row of buttons and keeps their enabled states in step with it. A
 * click, by mouse or by Space, goes to press, which runs one table operation inside the window's
 * guard. The buttons are not updated there: the table's change comes back as a signal of the
 * model, and refresh then reads the table afresh. The focus belongs to the navigator itself, which
 * remembers the picked button and marks it while focused.
 */
#include "page/RecordNavigator.h"

#include <QKeyEvent>
#include <algorithm>

#include "catalogue/ProductTable.h"
#include "page/NavigatorButton.h"
#include "page/PagePictures.h"
#include "page/ProductTableModel.h"
#include "page/RecordDeletion.h"

namespace consulta::page {

using pagepictures::NavigatorSymbol;

RecordNavigator::RecordNavigator(ProductTableModel& model, ProductPageHooks hooks, QWidget* parent)
    : QWidget(parent), table_(model.table()), hooks_(std::move(hooks)) {
    setFocusPolicy(Qt::StrongFocus);
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new NavigatorButton(this);
        // The loop index is cast to NavigatorSymbol here and to Button below, so the two
        // enumerations have to keep the same order.
        button->setIcon(pagepictures::navigatorSymbol(static_cast<NavigatorSymbol>(i)));
        // A press through a button is a press of the navigator, which has the focus.
        connect(button, &NavigatorButton::pressed, this, [this, i] { setFocusedButton(i); });
        connect(button, &NavigatorButton::clicked, this, [this, i] { press(static_cast<Button>(i)); });
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    connect(&model, &ProductTableModel::currentRecordChanged, this, &RecordNavigator::refresh);
    // The row count matters by itself: Delete depends on whether the table is empty.
    connect(&model, &ProductTableModel::rowsInserted, this, &RecordNavigator::refresh);
    connect(&model, &ProductTableModel::rowsRemoved, this, &RecordNavigator::refresh);
    connect(&model, &ProductTableModel::modelReset, this, &RecordNavigator::refresh);
    // No signal has come yet, so the first states are read here.
    refresh();
}

void RecordNavigator::refresh() {
    const bool open = table_.isOpen();
    const catalogue::TableState state = table_.state();
    const bool pending = table_.isEditing();
    // In the order of the Button values, which index it below. Browsing a filled table with bof
    // true and eof false turns First, Prior, Post and Cancel off and the other five on.
    const std::array<bool, kButtonCount> enabled = {
        open && !table_.bof(),
        open && !table_.bof(),
        open && !table_.eof(),
        open && !table_.eof(),
        open,
        open && !table_.isEmpty(),
        open && state == catalogue::TableState::Browse,
        pending,
        pending,
    };
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        buttons_[i]->setEnabled(enabled[i]);
    }
}

void RecordNavigator::press(Button which) {
    hooks_.guard([this, which] {
        switch (which) {
            case First:
                table_.first();
                break;
            case Prior:
                table_.prior();
                break;
            case Next:
                table_.next();
                break;
            case Last:
                table_.last();
                break;
            case Insert:
                table_.insert();
                break;
            case Delete:
                deleteCurrentRecordIfConfirmed(table_, hooks_);
                break;
            case Edit:
                table_.edit();
                break;
            case Post:
                table_.post();
                break;
            case Cancel:
                table_.cancel();
                break;
            // Not a button, only the count; listed so that the switch names each value of the
            // enumeration.
            case kButtonCount:
                break;
        }
    });
}

void RecordNavigator::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
            // The choice stops at the ends and does not wrap: Left on button 0 stays at 0, Right
            // on button 8 stays at 8. A disabled button can be picked too.
            setFocusedButton(std::max(0, focused_ - 1));
            break;
        case Qt::Key_Right:
            setFocusedButton(std::min(kButtonCount - 1, focused_ + 1));
            break;
        case Qt::Key_Space:
            // click() does nothing on a disabled button.
            buttons_[static_cast<std::size_t>(focused_)]->click();
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    // Reached only for the three keys handled above; QWidget's handler leaves the others to the
    // parent.
    event->accept();
}

void RecordNavigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Whole pixels keep the buttons equal, and the rest is split between the sides: a width of 522
    // gives 58 each with none over, while 525 still gives 58, leaves 3 and starts the row at 1.
    const int width = this->width() / kButtonCount;
    const int left = (this->width() - width * kButtonCount) / 2;
    for (int i = 0; i < kButtonCount; ++i) {
        buttons_[static_cast<std::size_t>(i)]->setGeometry(left + i * width, 0, width, height());
    }
}

void RecordNavigator::setFocusedButton(int index) {
    focused_ = index;
    markFocus();
}

void RecordNavigator::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    markFocus();
}

void RecordNavigator::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    markFocus();
}

void RecordNavigator::markFocus() {
    for (int i = 0; i < kButtonCount; ++i) {
        // Goes over the whole row, so the mark leaves the old button as it reaches the new one and
        // disappears when the focus goes.
        buttons_[static_cast<std::size_t>(i)]->setFocusMark(hasFocus() && i == focused_);
    }
}

}  // namespace consulta::page

/*
 * Draws a tool button and, while it is marked, a focus rectangle over it; the button refuses the
 * keyboard focus, so the mark is a flag set from outside.
 */
#include "page/NavigatorButton.h"

#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace consulta::page {

NavigatorButton::NavigatorButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAutoRaise(false);
}

void NavigatorButton::setFocusMark(bool marked) {
    if (marked != focusMark_) {
        focusMark_ = marked;
        update();
    }
}

void NavigatorButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (!focusMark_) {
        return;
    }
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // A 24 by 24 button gets an 18 by 18 rectangle.
    option.rect = rect().adjusted(3, 3, -3, -3);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

}  // namespace consulta::page

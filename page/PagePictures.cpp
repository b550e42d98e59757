/*
 * Paints each picture on demand into a small transparent pixmap and wraps it in an icon.
 * paintedIcon prepares the painter with a black brush and no pen, and the two public functions
 * pass it a callback that draws the shape for one state or symbol. Coordinates are pixels of the
 * square pixmap, 10 wide for markers and 14 for symbols.
 */
#include "page/PagePictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace consulta::page::pagepictures {
namespace {

constexpr int kMarkerSize = 10;
constexpr int kSymbolSize = 14;

// Painted in black on transparent: QIcon derives the greyed disabled form itself.
template <typename Paint>
QIcon paintedIcon(int size, Paint paint) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        paint(painter);
    }
    return QIcon(pixmap);
}

void triangle(QPainter& p, qreal left, qreal right, qreal top, qreal bottom) {
    const qreal middle = (top + bottom) / 2;
    p.drawPolygon(QPolygonF{QPointF(left, top), QPointF(right, middle), QPointF(left, bottom)});
}

// Saving and restoring brings back the pen-less state, so shapes filled afterwards get no outline.
// The square cap adds half the width at each end: 1 to 9 at width 1.5 covers 0.25 to 9.75, just
// inside a 10 pixel marker.
void thickLine(QPainter& p, QPointF from, QPointF to, qreal width) {
    p.save();
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::SquareCap));
    p.drawLine(from, to);
    p.restore();
}

}  // namespace

QIcon rowMarker(catalogue::TableState state) {
    return paintedIcon(kMarkerSize, [state](QPainter& p) {
        switch (state) {
            case catalogue::TableState::Edit:  // a text cursor: the record is being changed
                thickLine(p, {5, 1}, {5, 9}, 1.5);
                thickLine(p, {3, 1}, {7, 1}, 1.2);
                thickLine(p, {3, 9}, {7, 9}, 1.2);
                break;
            case catalogue::TableState::Insert:  // a star: the record is new
                thickLine(p, {5, 1}, {5, 9}, 1.5);
                thickLine(p, {1.5, 3}, {8.5, 7}, 1.5);
                thickLine(p, {1.5, 7}, {8.5, 3}, 1.5);
                break;
            default:
                triangle(p, 2, 8, 1, 9);
                break;
        }
    });
}

QIcon navigatorSymbol(NavigatorSymbol symbol) {
    return paintedIcon(kSymbolSize, [symbol](QPainter& p) {
        switch (symbol) {
            case NavigatorSymbol::First:
                p.drawRect(QRectF(2, 3, 2, 8));
                // Mirrors what is drawn from here on: x becomes 14 - x, so the triangle's base
                // moves from 3 to 11 and its tip from 10 to 4, touching the bar. The bar is drawn
                // before this, in plain coordinates.
                p.scale(-1, 1);
                p.translate(-kSymbolSize, 0);
                triangle(p, 3, 10, 3, 11);
                break;
            case NavigatorSymbol::Prior:
                p.scale(-1, 1);
                p.translate(-kSymbolSize, 0);
                triangle(p, 4, 10, 3, 11);
                break;
            case NavigatorSymbol::Next:
                triangle(p, 4, 10, 3, 11);
                break;
            case NavigatorSymbol::Last:
                triangle(p, 3, 10, 3, 11);
                p.drawRect(QRectF(10, 3, 2, 8));
                break;
            case NavigatorSymbol::Insert:
                p.drawRect(QRectF(6, 2, 2, 10));
                p.drawRect(QRectF(2, 6, 10, 2));
                break;
            case NavigatorSymbol::Delete:
                p.drawRect(QRectF(2, 6, 10, 2));
                break;
            case NavigatorSymbol::Edit:
                p.drawPolygon(QPolygonF{QPointF(7, 3), QPointF(12, 10), QPointF(2, 10)});
                break;
            case NavigatorSymbol::Post: {
                QPainterPath tick;
                tick.moveTo(2, 7);
                tick.lineTo(5.5, 10.5);
                tick.lineTo(12, 3);
                // The tick is an open path, so it needs a pen, which paintedIcon leaves unset, and
                // no brush, or the area between its strokes would be filled.
                p.setPen(QPen(Qt::black, 2.2));
                p.setBrush(Qt::NoBrush);
                p.drawPath(tick);
                break;
            }
            case NavigatorSymbol::Cancel:
                thickLine(p, {3.5, 3.5}, {10.5, 10.5}, 2);
                thickLine(p, {3.5, 10.5}, {10.5, 3.5}, 2);
                break;
        }
    });
}

}  // namespace consulta::page::pagepictures

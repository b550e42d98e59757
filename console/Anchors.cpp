/*
 * Recomputes each child's geometry from the values keep() recorded, one axis at a time through
 * span(), whenever the parent is resized. Nothing builds on the previous geometry, so shrinking
 * and growing again loses no distance.
 */
#include "console/Anchors.h"

#include <QEvent>

namespace consulta::console {

namespace {

// One axis: position and length for a parent length, from the design values.
std::pair<int, int> span(int designPos, int designLength, int designParent, int parent, bool nearEdge,
                         bool farEdge) {
    // Position 464, length 49 in a parent of 528 leaves 15; at parent length 628, the far edge
    // alone gives position 564.
    const int farDistance = designParent - designPos - designLength;
    if (nearEdge && farEdge) {
        return {designPos, parent - designPos - farDistance};
    }
    if (farEdge) {
        return {parent - farDistance - designLength, designLength};
    }
    // Also the result when neither edge is anchored.
    return {designPos, designLength};
}

}  // namespace

Anchors::Anchors(QWidget& parent) : QObject(&parent), parent_(parent), designSize_(parent.size()) {
    parent.installEventFilter(this);
}

void Anchors::keep(QWidget& child, Qt::Edges edges) {
    anchored_.push_back({&child, child.geometry(), edges});
    // Matters when the parent has already left its design size; otherwise the geometry stays the
    // same.
    place(anchored_.back());
}

bool Anchors::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &parent_ && event->type() == QEvent::Resize) {
        for (const Anchored& anchored : anchored_) {
            place(anchored);
        }
    }
    // The parent must still receive its own resize event.
    return false;
}

void Anchors::place(const Anchored& a) const {
    const auto [x, width] = span(a.design.x(), a.design.width(), designSize_.width(), parent_.width(),
                                 a.edges.testFlag(Qt::LeftEdge), a.edges.testFlag(Qt::RightEdge));
    const auto [y, height] = span(a.design.y(), a.design.height(), designSize_.height(), parent_.height(),
                                  a.edges.testFlag(Qt::TopEdge), a.edges.testFlag(Qt::BottomEdge));
    a.child->setGeometry(x, y, width, height);
}

}  // namespace consulta::console

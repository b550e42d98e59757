// Keeps child widgets at fixed distances from the edges of their parent that they are anchored
// to, as the parent is resized. Distances are taken from the geometry at the time of keep().
#pragma once

#include <QObject>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <vector>

namespace consulta::console {

class Anchors : public QObject {
    Q_OBJECT
public:
    // `parent` must already have its design size.
    explicit Anchors(QWidget& parent);

    // The child keeps its current distances to `edges` of the parent; an edge pair that is both
    // anchored stretches the child.
    void keep(QWidget& child, Qt::Edges edges);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Anchored {
        QWidget* child;
        QRect design;
        Qt::Edges edges;
    };
    void place(const Anchored& anchored) const;

    QWidget& parent_;
    QSize designSize_;
    std::vector<Anchored> anchored_;
};

}  // namespace consulta::console

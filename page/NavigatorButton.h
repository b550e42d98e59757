// One button of the record navigator. It never takes the focus itself: the navigator has it
// and marks the button that Space would press.
#pragma once

#include <QToolButton>

namespace consulta::page {

class NavigatorButton : public QToolButton {
    Q_OBJECT
public:
    explicit NavigatorButton(QWidget* parent = nullptr);
    void setFocusMark(bool marked);
    bool hasFocusMark() const { return focusMark_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool focusMark_ = false;
};

}  // namespace consulta::page

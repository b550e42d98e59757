#include "console/TerminalList.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace consulta::console {

namespace {

std::chrono::milliseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

bool movesSelection(int key) {
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return true;
        default:
            return false;
    }
}

}  // namespace

TerminalList::TerminalList(QWidget* parent) : QListWidget(parent), clock_(steadyNow) {}

void TerminalList::setClock(Clock clock) {
    clock_ = std::move(clock);
}

void TerminalList::notePress() {
    const auto now = clock_();
    if (!pressedBefore_ || now - lastPress_ >= kPrefixPause) {
        typed_.clear();
    }
    lastPress_ = now;
    pressedBefore_ = true;
}

// The toolkit's own search cycles from the current entry and repeats single letters; the
// operator expects the first entry of the list that begins with what was typed.
void TerminalList::keyboardSearch(const QString& search) {
    notePress();
    typed_ += search;
    selectFirstMatch();
}

void TerminalList::backspace() {
    notePress();
    typed_.chop(1);
    selectFirstMatch();
}

void TerminalList::selectFirstMatch() {
    for (int row = 0; row < count(); ++row) {
        if (item(row)->text().startsWith(typed_, Qt::CaseInsensitive)) {
            setCurrentRow(row);
            scrollToItem(item(row));
            return;
        }
    }
}

void TerminalList::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
    if (event->key() == Qt::Key_Backspace && plain) {
        backspace();
        event->accept();
        return;
    }
    // Moving by hand ends the typed prefix: the next character starts afresh.
    if (movesSelection(event->key())) {
        typed_.clear();
    }
    QListWidget::keyPressEvent(event);
}

// A list box keeps its one selected entry: the toolkit would drop it on a click below the last
// entry or a Ctrl+click on it, and the operator's next message would find no terminal.
void TerminalList::mousePressEvent(QMouseEvent* event) {
    typed_.clear();
    const QListWidgetItem* target = itemAt(event->position().toPoint());
    if (target == nullptr || (target->isSelected() && (event->modifiers() & Qt::ControlModifier))) {
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

}  // namespace consulta::console

/*
 * Maps a key event to the grid action it stands for, and answers two questions about that action
 * by testing its position in the Action enumeration. The range tests rest on the declaration
 * order, so a new action has to be declared in the stretch it belongs to.
 */
#include "page/GridKeys.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace consulta::page::gridkeys {

Action actionOf(const QKeyEvent& key) {
    const bool ctrl = key.modifiers().testFlag(Qt::ControlModifier);
    const bool shift = key.modifiers().testFlag(Qt::ShiftModifier);
    switch (key.key()) {
        case Qt::Key_Up:
            return Action::LineUp;
        case Qt::Key_Down:
            return Action::LineDown;
        case Qt::Key_PageUp:
            return Action::PageUp;
        case Qt::Key_PageDown:
            return Action::PageDown;
        case Qt::Key_Home:
            return ctrl ? Action::FirstRecord : Action::FirstColumn;
        case Qt::Key_End:
            return ctrl ? Action::LastRecord : Action::LastColumn;
        case Qt::Key_Left:
            return Action::ColumnLeft;
        case Qt::Key_Right:
            return Action::ColumnRight;
        case Qt::Key_Tab:
            return shift ? Action::PriorCell : Action::NextCell;
        // Qt reports Shift+Tab as Key_Backtab, which can arrive without the Shift flag.
        case Qt::Key_Backtab:
            return Action::PriorCell;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return Action::Enter;
        case Qt::Key_Escape:
            return Action::Escape;
        case Qt::Key_Insert:
            return ctrl ? Action::None : Action::Insert;
        case Qt::Key_Delete:
            return ctrl ? Action::Delete : Action::None;
        default:
            return Action::None;
    }
}

bool moves(Action action) {
    return action >= Action::LineUp && action <= Action::ColumnRight;
}

// Shift+Insert maps to Insert in actionOf, so where the platform binds it to paste, the paste test
// keeps it from starting a new record.
bool leavesTheEditor(const QKeyEvent& key) {
    const Action action = actionOf(key);
    const bool withinTheLine = action >= Action::FirstColumn && action <= Action::ColumnRight;
    return action != Action::None && !withinTheLine && !key.matches(QKeySequence::Paste);
}

}  // namespace consulta::page::gridkeys

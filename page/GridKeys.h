// The grid's keys in one list: what each one does in the grid, and which of them the cell
// editor hands on to the grid instead of keeping them for its text. The grid and its cell
// editor both read this list, so they cannot disagree about a key.
#pragma once

class QKeyEvent;

namespace consulta::page::gridkeys {

enum class Action {
    None,  // not one of the grid's keys
    // The moves of the current cell run from LineUp to ColumnRight; the last four of them
    // move within the line, which an open editor keeps for its own text.
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    FirstRecord,  // Ctrl+Home
    LastRecord,   // Ctrl+End
    NextCell,     // Tab
    PriorCell,    // Shift+Tab
    FirstColumn,  // Home
    LastColumn,   // End
    ColumnLeft,
    ColumnRight,
    Enter,
    Escape,
    Insert,  // Insert without Ctrl
    Delete,  // Ctrl+Delete
};

Action actionOf(const QKeyEvent& key);

// A move of the current cell: the view would make it behind the table's back.
bool moves(Action action);

// The editor keeps what moves within its own text (Home, End, Left, Right) and its paste
// (Shift+Insert), and hands every other grid key to the grid.
bool leavesTheEditor(const QKeyEvent& key);

}  // namespace consulta::page::gridkeys

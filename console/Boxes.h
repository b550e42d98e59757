// The program's modal boxes: message, error, confirmation and the fatal error box. Every box
// goes through here, so the caption rules live in one place and tests can see and answer boxes.
// Each opens centred on the screen (its owner's), whatever window owns it.
#pragma once

#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <functional>

namespace consulta::console::boxes {

enum class Kind { Message, Error, Confirm, Fatal };

// The caption of the message and error boxes.
QString applicationTitle();

// Text, one "OK", no icon. Returns once OK is pressed; timers tick meanwhile.
void showMessage(QWidget* owner, const QString& text);
// The failure's message with the full-stop rule, stop icon, "OK". Owned by the window that
// is active, so a box raised while another is open stacks on top of it. `track`, when given,
// is told the box once it is about to open and null once it has closed, so the caller can
// add to it while it is open (setRepeatCount).
using OpenBoxTracker = std::function<void(QMessageBox* open)>;
void showError(const QString& message, const OpenBoxTracker& track = {});
// Below an error box's message: how many more failures came while it was open (none for 0).
void setRepeatCount(QMessageBox& box, std::uint64_t repeats);
// Question icon, "OK" (default) and "Cancel": true only when OK was pressed (clicked, or
// Enter on it); Cancel, Escape, closing and the program's end while it is open are false.
bool confirm(QWidget* owner, const QString& caption, const QString& text);
// "Application Error", stop icon, "OK"; used when there is no window.
void showFatal(const QString& text);

// Test hook: called with each box once it is open and its own event loop runs. The hook may
// answer the box (done/click) at once or later; without a hook the operator answers.
using OpenedHook = std::function<void(Kind kind, QMessageBox& box)>;
void setOpenedHook(OpenedHook hook);

}  // namespace consulta::console::boxes

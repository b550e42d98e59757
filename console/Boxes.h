// The program's modal boxes: message, error, confirmation and the fatal error box. Every box
// goes through here, so the caption rules live in one place and tests can see and answer boxes.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace consulta::console {

class Boxes {
public:
    enum class Kind { Message, Error, Confirm, Fatal };

    // The caption of the message and error boxes.
    static QString applicationTitle();

    // Text, one "OK", no icon. Returns once OK is pressed; timers tick meanwhile.
    static void showMessage(QWidget* owner, const QString& text);
    // The failure's message with the full-stop rule, stop icon, "OK". Owned by the window that
    // is active, so a box raised while another is open stacks on top of it.
    static void showError(const QString& message);
    // Question icon, "OK" (default) and "Cancel": true for OK.
    static bool confirm(QWidget* owner, const QString& caption, const QString& text);
    // "Application Error", stop icon, "OK"; used when there is no window.
    static void showFatal(const QString& text);

    // Test hook: called with each box once it is open and its own event loop runs. The hook may
    // answer the box (done/click) at once or later; without a hook the operator answers.
    using OpenedHook = std::function<void(Kind kind, QMessageBox& box)>;
    static void setOpenedHook(OpenedHook hook);

private:
    static int exec(Kind kind, QMessageBox& box);
    static QWidget* errorOwner();
};

}  // namespace consulta::console

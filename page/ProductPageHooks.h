// What the window lends the product page: its boxes and its one error guard. The page shows
// no box and catches no error of its own.
#pragma once

#include <QString>
#include <functional>

namespace consulta::page {

struct ProductPageHooks {
    // The message box: modal, returns once OK is pressed.
    std::function<void(const QString& text)> showMessage;
    // The delete confirmation "Delete record?": true only when OK was pressed; a box that
    // ended any other way (Cancel, Escape, the program ending) answers false.
    std::function<bool()> confirmDelete;
    // Runs a handler; an error it throws is shown in the error box.
    std::function<void(const std::function<void()>& handler)> guard;
};

}  // namespace consulta::page

/*
 * Both conditions are read afresh at each call; nothing is cached.
 */
#include "console/WindowActivity.h"

#include <QApplication>

namespace consulta::console {

bool WindowActivity::isBusy() const {
    return table_.isEditing() || QApplication::activeModalWidget() != nullptr;
}

}  // namespace consulta::console

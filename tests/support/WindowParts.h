// The main window's widgets as tests and tools reach them: by the objectName the operator's
// documentation gives each one, never through the window's members. A name that finds no
// widget of the type ends the run, saying which.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

namespace consulta::testing {

template <class Widget>
Widget& part(const QObject& window, const char* objectName) {
    auto* found = window.findChild<Widget*>(QLatin1String(objectName));
    if (found == nullptr) {
        qFatal("%s has no %s named %s", qPrintable(window.objectName()), Widget::staticMetaObject.className(),
               objectName);
    }
    return *found;
}

}  // namespace consulta::testing

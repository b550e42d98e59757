/*
 * Delivers events inside errorguard::backstop(), so a std::exception escaping a handler is
 * reported and notify() returns false.
 */
#include "console/ConsoleApplication.h"

#include "console/ErrorGuard.h"

namespace consulta::console {

ConsoleApplication::ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ConsoleApplication::notify(QObject* receiver, QEvent* event) {
    return errorguard::backstop([&] { return QApplication::notify(receiver, event); });
}

}  // namespace consulta::console

#include "ConsoleApplication.h"

#include "ErrorGuard.h"

namespace consulta::console {

ConsoleApplication::ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ConsoleApplication::notify(QObject* receiver, QEvent* event) {
    return errorguard::backstop([&] { return QApplication::notify(receiver, event); });
}

}  // namespace consulta::console

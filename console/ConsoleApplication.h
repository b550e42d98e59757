// The program's QApplication: catches, as a backstop, a failure that escaped a handler not
// run through ErrorGuard, instead of letting it unwind through the toolkit.
#pragma once

#include <QApplication>

namespace consulta::console {

class ConsoleApplication : public QApplication {
    Q_OBJECT
public:
    ConsoleApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace consulta::console

// The reference: a bare Qt window of the same size, started and measured the same way.
#include <QWidget>

#include "bench/startup/ShownProbe.h"

using namespace consulta::testing;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(668, 405);
    new ShownProbe(window);  // owned by the window
    window.show();
    return QApplication::exec();
}

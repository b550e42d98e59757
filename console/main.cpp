#include <QApplication>

#include "UConsulta.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TFConsulta window;
    window.show();
    return app.exec();
}

// The floor for a window with text: the program's two fonts, one label and one button, in a
// window of the program's size, started and measured the same way as the program.
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "bench/startup/ShownProbe.h"
#include "console/ConsoleApplication.h"

using namespace consulta::testing;

int main(int argc, char** argv) {
    consulta::console::ConsoleApplication app(argc, argv);
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf"));
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
    QWidget window;
    if (id >= 0) {
        QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
        font.setPixelSize(11);
        window.setFont(font);
    }
    window.resize(668, 405);
    auto* label = new QLabel(QStringLiteral("Atividade:"), &window);
    label->setGeometry(141, 5, 53, 17);
    auto* button = new QPushButton(QStringLiteral("Iniciar"), &window);
    button->setGeometry(141, 368, 75, 25);
    new ShownProbe(window);  // owned by the window
    window.show();
    return QApplication::exec();
}

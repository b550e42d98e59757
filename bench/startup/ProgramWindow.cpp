// The program's start-up up to the window shown: the real terminal link and the built-in
// table (the product file's folder is a fresh temporary one, so no file is found there).
#include <QTemporaryDir>

#include "bench/startup/ShownProbe.h"
#include "console/ConsoleApplication.h"
#include "console/ConsoleProgram.h"
#include "console/MainWindow.h"
#include "link/TerminalLink.h"

#include "resources/BuiltinTable.h"

using namespace consulta::catalogue;
using namespace consulta::console;
using namespace consulta::link;
using namespace consulta::resources;
using namespace consulta::testing;

int main(int argc, char** argv) {
    ConsoleApplication app(argc, argv);
    QTemporaryDir dir;
    LibraryTerminalLink link;
    ConsoleProgram program(link, ProductFile(dir.filePath(QStringLiteral("DBProdutos.xml")).toStdString()),
                           builtinInitialTable());
    if (!program.createWindow()) {
        return 1;
    }
    new ShownProbe(*program.window());  // owned by the window
    program.window()->show();
    QApplication::exec();
    return program.shutDown() ? 0 : 2;
}

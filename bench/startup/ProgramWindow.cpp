// The program's start-up up to the window shown: the real terminal link and the built-in
// table (the product file's folder is a fresh temporary one, so no file is found there).
#include <QTemporaryDir>

#include "ConsoleApplication.h"
#include "ConsoleProgram.h"
#include "ShownProbe.h"
#include "TerminalLink.h"
#include "UConsulta.h"

#if __has_include("BuiltinTable.h")
#include "BuiltinTable.h"
static std::span<const unsigned char> builtin() {
    return builtinInitialTable();
}
#else
static std::span<const unsigned char> builtin() {
    return {};
}
#endif

int main(int argc, char** argv) {
    ConsoleApplication app(argc, argv);
    QTemporaryDir dir;
    LibraryTerminalLink link;
    ConsoleProgram program(link, ProductFile(dir.filePath(QStringLiteral("DBProdutos.xml")).toStdString()),
                           builtin());
    if (!program.createWindow()) {
        return 1;
    }
    new ShownProbe(*program.window());  // owned by the window
    program.window()->show();
    QApplication::exec();
    return program.shutDown() ? 0 : 2;
}

#include "Boxes.h"
#include "ConsoleApplication.h"
#include "ConsoleProgram.h"
#include "ProductFile.h"
#include "TerminalLink.h"

#include "BuiltinTable.h"

int main(int argc, char** argv) {
    ConsoleApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    QApplication::setApplicationDisplayName(Boxes::applicationTitle());
    QApplication::setDesktopFileName(QStringLiteral("consulta-precos"));
    LibraryTerminalLink link;
    const std::span<const unsigned char> builtin = builtinInitialTable();
    ConsoleProgram program(link, ProductFile::besideExecutable(), builtin);
    return program.run();
}

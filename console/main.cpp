#include "Boxes.h"
#include "ConsoleApplication.h"
#include "ConsoleProgram.h"
#include "ProductFile.h"
#include "TerminalLink.h"

#if __has_include("BuiltinTable.h")
#include "BuiltinTable.h"
#define CP_HAVE_BUILTIN_TABLE 1
#endif

int main(int argc, char** argv) {
    ConsoleApplication app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    QApplication::setApplicationDisplayName(Boxes::applicationTitle());
    QApplication::setDesktopFileName(QStringLiteral("consulta-precos"));
    LibraryTerminalLink link;
#ifdef CP_HAVE_BUILTIN_TABLE
    const std::span<const unsigned char> builtin = builtinInitialTable();
#else
    const std::span<const unsigned char> builtin;
#endif
    ConsoleProgram program(link, ProductFile::besideExecutable(), builtin);
    return program.run();
}

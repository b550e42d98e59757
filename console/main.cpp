#include "Boxes.h"
#include "ConsoleApplication.h"
#include "ConsoleProgram.h"
#include "ProductFile.h"
#include "ProjectVersion.h"
#include "TerminalLink.h"

#include "BuiltinTable.h"

int main(int argc, char** argv) {
    using namespace consulta::console;
    ConsoleApplication app(argc, argv);
    QApplication::setApplicationVersion(QString::fromLatin1(consulta::common::version::kText));
    QApplication::setApplicationDisplayName(boxes::applicationTitle());
    QApplication::setDesktopFileName(QStringLiteral("consulta-precos"));
    consulta::link::LibraryTerminalLink link;
    const std::span<const unsigned char> builtin = consulta::resources::builtinInitialTable();
    ConsoleProgram program(link, consulta::catalogue::ProductFile::besideExecutable(), builtin);
    return program.run();
}

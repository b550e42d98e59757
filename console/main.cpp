#include "catalogue/ProductFile.h"
#include "common/ProjectVersion.h"
#include "console/Boxes.h"
#include "console/ConsoleApplication.h"
#include "console/ConsoleProgram.h"
#include "link/TerminalLink.h"

#include "resources/BuiltinTable.h"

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

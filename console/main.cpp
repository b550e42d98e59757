#include <cstdio>
#include <string_view>

#include "catalogue/ProductFile.h"
#include "common/CommandLine.h"
#include "common/ProjectVersion.h"
#include "console/Boxes.h"
#include "console/ConsoleApplication.h"
#include "console/ConsoleProgram.h"
#include "host/ExitStatus.h"
#include "link/TerminalLink.h"

#include "resources/BuiltinTable.h"

namespace {

constexpr const char* kUsage =
    "usage: consulta-precos [--start-service]\n"
    "The price-checker terminals' server, in its window.\n"
    "options:\n"
    "  --start-service  press \"Iniciar\" once the window is shown (for a start with the session)\n"
    "  -h, --help       print this help and exit\n"
    "  -V, --version    print the version and exit\n"
    "The toolkit's own options (-platform, -display, ...) are taken as well.\n";

constexpr consulta::common::AcceptedOption kOptions[] = {
    {"start-service", 0, false},
    {"help", 'h', false},
    {"version", 'V', false},
};

// Looked for before the toolkit starts, so both answer without a display.
bool asks(int argc, char** argv, std::string_view longForm, std::string_view letterForm) {
    // Starts past the program name and stops at "--", so `-- --help` asks for nothing. Only whole
    // arguments match: `-hV` is left to the parser.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        if (argv[i] == longForm || argv[i] == letterForm) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace consulta::console;
    namespace exitstatus = consulta::host::exitstatus;
    if (asks(argc, argv, "--help", "-h")) {
        std::fputs(kUsage, stdout);
        return exitstatus::kNormalEnd;
    }
    if (asks(argc, argv, "--version", "-V")) {
        std::printf("consulta-precos %s\n", consulta::common::version::kText);
        return exitstatus::kNormalEnd;
    }
    ConsoleApplication app(argc, argv);  // takes the toolkit's options out of argv
    const auto line = consulta::common::CommandLine::parse(argc, argv, kOptions);
    if (!line.ok()) {
        std::fprintf(stderr, "consulta-precos: %s\nTry 'consulta-precos --help' for more information.\n",
                     line.error().c_str());
        return exitstatus::kUsage;
    }
    QApplication::setApplicationVersion(QString::fromLatin1(consulta::common::version::kText));
    QApplication::setApplicationDisplayName(boxes::applicationTitle());
    QApplication::setDesktopFileName(QStringLiteral("consulta-precos"));
    consulta::link::LibraryTerminalLink link;
    const std::span<const unsigned char> builtin = consulta::resources::builtinInitialTable();
    ConsoleProgram program(link, consulta::catalogue::ProductFile::besideExecutable(), builtin);
    program.setStartService(line.has("start-service"));
    return program.run();
}

// consulta-precos-server: the terminal service without a window, for a PC with no screen or
// for systemd. `consulta-precos-server --help` tells the options.
#include <sys/stat.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalogue/ProductFile.h"
#include "common/CommandLine.h"
#include "common/ProjectVersion.h"
#include "host/ExitStatus.h"
#include "link/TerminalLink.h"
#include "server/AccessCommands.h"
#include "server/ServerProgram.h"

#include "resources/BuiltinTable.h"

namespace {

namespace exitstatus = consulta::host::exitstatus;

constexpr const char* kUsage =
    "usage: consulta-precos-server [--data DIR]\n"
    "Answers the price-checker terminals without a window: the service starts at once, the\n"
    "activity log goes to standard output, and SIGTERM, SIGHUP or SIGINT end it with the save.\n"
    "options:\n"
    "  --data DIR     the folder of DBProdutos.xml (default: the program's own folder)\n"
    "who may use the web console and its API (the file acesso.conf in that folder):\n"
    "  --add-user NAME --role gerente|operador   make a user; the password is asked twice\n"
    "                 (or read once from standard input when it is not a terminal)\n"
    "  --set-password NAME   change a user's password (their open sessions end)\n"
    "  --remove-user NAME, --list-users\n"
    "  --add-token NAME [--days N]   make an API token, printed once on standard output;\n"
    "                 valid for N days, or until removed\n"
    "  --remove-token NAME, --list-tokens\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n"
    "exit status: 0 ended by a signal, saved; 1 the product file could not be read;\n"
    "2 the save failed; 3 another copy holds the product file; 4 the service did not start\n"
    "(the port taken, say); 64 a bad command line.\n";

constexpr consulta::common::AcceptedOption kOptions[] = {
    {"data", 0, true},         {"add-user", 0, true},     {"role", 0, true},      {"set-password", 0, true},
    {"remove-user", 0, true},  {"list-users", 0, false},  {"add-token", 0, true}, {"days", 0, true},
    {"remove-token", 0, true}, {"list-tokens", 0, false}, {"help", 'h', false},   {"version", 'V', false},
};

int usageError(const std::string& error) {
    std::fprintf(stderr,
                 "consulta-precos-server: %s\nTry 'consulta-precos-server --help' for more information.\n",
                 error.c_str());
    return exitstatus::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    const auto line = consulta::common::CommandLine::parse(argc, argv, kOptions);
    if (!line.ok()) {
        return usageError(line.error());
    }
    if (line.has("help")) {
        std::fputs(kUsage, stdout);
        return exitstatus::kNormalEnd;
    }
    if (line.has("version")) {
        std::printf("consulta-precos-server %s\n", consulta::common::version::kText);
        return exitstatus::kNormalEnd;
    }
    using consulta::catalogue::ProductFile;
    ProductFile file = ProductFile::besideExecutable();
    if (line.has("data")) {
        const std::string folder = line.value("data");
        struct stat status {};
        if (::stat(folder.c_str(), &status) == -1) {
            return usageError("--data " + folder + ": " + std::strerror(errno));
        }
        if (!S_ISDIR(status.st_mode)) {
            return usageError("--data " + folder + ": " + std::strerror(ENOTDIR));
        }
        file = ProductFile(folder + "/" + ProductFile::kFileName);
    }
    if (consulta::server::asksForAccessCommand(line)) {
        return consulta::server::runAccessCommand(line, file.path());
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(consulta::common::version::kText));
    consulta::link::LibraryTerminalLink link;
    consulta::server::ServerProgram program(link, std::move(file),
                                            consulta::resources::builtinInitialTable());
    return program.run();
}

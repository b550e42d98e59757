// The server as its main() runs it, over the real terminal link, with the product folder
// named on the command line and a scripted change: for tests that end a run from outside.
//
//   server_driver DIR [--post BARCODE]
//
// --post inserts a record with that barcode once the service listens, then prints "posted"
// on standard output (among the log's lines). Exits with the server's status.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <string_view>

#include "catalogue/ProductFile.h"
#include "link/TerminalLink.h"
#include "server/ServerProgram.h"
#include "tests/support/PostedRecord.h"

#include "resources/BuiltinTable.h"

using namespace consulta;

int main(int argc, char** argv) {
    const bool post = argc == 4 && std::string_view(argv[2]) == "--post";
    if (argc != 2 && !post) {
        std::fprintf(stderr, "usage: %s DIR [--post BARCODE]\n", argv[0]);
        return 64;
    }
    QCoreApplication app(argc, argv);
    link::LibraryTerminalLink link;
    const std::string path = std::string(argv[1]) + "/" + catalogue::ProductFile::kFileName;
    server::ServerProgram program(link, catalogue::ProductFile(path), resources::builtinInitialTable());
    if (post) {
        const std::string barcode = argv[3];
        program.setServingHook([&program, barcode] {
            testing::postRecord(program.table(), std::u16string(barcode.begin(), barcode.end()));
            std::printf("posted\n");
            std::fflush(stdout);
        });
    }
    return program.run();
}

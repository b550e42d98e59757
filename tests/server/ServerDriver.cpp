// The server as its main() runs it, over the real terminal link, with the product folder
// named on the command line and a scripted change: for tests that end a run from outside.
//
//   server_driver DIR [--post BARCODE | --failing-lists]
//
// --post inserts a record with that barcode once the service listens, then prints "posted"
// on standard output (among the log's lines) once the change is durable. --failing-lists
// makes every change a list applies throw, as a fault in the apply would. Exits with the
// server's status.
#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "catalogue/ProductFile.h"
#include "link/TerminalLink.h"
#include "server/ServerProgram.h"
#include "tests/support/PostedRecord.h"

#include "resources/BuiltinTable.h"

using namespace consulta;

namespace {

// Lets the operator's changes through and fails a list's.
class FailingLists : public catalogue::ProductChangeListener {
public:
    void productChanged(const catalogue::ProductChange& change) override {
        if (change.author != catalogue::kOperatorAuthor) {
            throw std::runtime_error("falha de teste na aplicação da lista");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool post = argc == 4 && std::string_view(argv[2]) == "--post";
    const bool failingLists = argc == 3 && std::string_view(argv[2]) == "--failing-lists";
    if (argc != 2 && !post && !failingLists) {
        std::fprintf(stderr, "usage: %s DIR [--post BARCODE | --failing-lists]\n", argv[0]);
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
            program.session().makeDurable();
            std::printf("posted\n");
            std::fflush(stdout);
        });
    }
    FailingLists failing;
    if (failingLists) {
        program.setServingHook([&program, &failing] { program.table().setChangeListener(&failing); });
    }
    return program.run();
}

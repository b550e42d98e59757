// The whole program as main() runs it, with the product file named on the command line and a
// scripted terminal link, for tests and tools that end a run from outside (signals, a display
// server that goes away, a second copy, the kill test).
//
//   console_program_driver PRODUCT_FILE [--post BARCODE] [--box message|confirm]
//
// --post inserts a record with that barcode once the window is shown, durable before "ready". --box then
// opens a message box, or a delete confirmation that deletes the current record when it answers OK, and
// leaves it open. Prints "ready" when the window is shown and the change is posted, "box " and its text for
// each box (a box the script did not ask for is answered OK), and "box returned " and the confirmation's
// answer. Exits with the program's status.
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "console/Boxes.h"
#include "console/ConsoleApplication.h"
#include "console/ConsoleProgram.h"
#include "console/MainWindow.h"
#include "tests/support/PostedRecord.h"
#include "tests/support/ScriptedTerminalLink.h"

#include "resources/BuiltinTable.h"

using namespace consulta;

namespace {

struct Script {
    std::string productFile;
    std::optional<std::u16string> post;
    std::string box;  // "", "message" or "confirm"
};

std::optional<Script> scriptOf(int argc, char** argv) {
    if (argc < 2) {
        return std::nullopt;
    }
    Script script{argv[1], std::nullopt, {}};
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--post") {
            script.post = std::u16string(value.begin(), value.end());
        } else if (option == "--box" && (value == "message" || value == "confirm")) {
            script.box = value;
        } else {
            return std::nullopt;
        }
    }
    return script;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void runScript(const Script& script, console::ConsoleProgram& program, bool& scriptedBoxOpen) {
    if (script.post) {
        testing::postRecord(program.table(), *script.post);
        program.session().makeDurable();
    }
    say("ready");
    scriptedBoxOpen = true;
    if (script.box == "message") {
        console::boxes::showMessage(program.window(), QStringLiteral("Mensagem aberta"));
    } else if (script.box == "confirm") {
        const bool confirmed = console::boxes::confirm(program.window(), QStringLiteral("Confirm"),
                                                       QStringLiteral("Delete record?"));
        if (confirmed) {
            program.table().remove();
        }
        say(std::string("box returned ") + (confirmed ? "OK" : "not OK"));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Script> script = scriptOf(argc, argv);
    if (!script) {
        std::fprintf(stderr, "usage: %s PRODUCT_FILE [--post BARCODE] [--box message|confirm]\n", argv[0]);
        return 64;
    }
    console::ConsoleApplication app(argc, argv);
    bool scriptedBoxOpen = false;
    console::boxes::setOpenedHook([&](console::boxes::Kind, QMessageBox& box) {
        say("box " + box.text().toStdString());
        if (!scriptedBoxOpen || script->box.empty()) {
            box.defaultButton()->click();
        }
        scriptedBoxOpen = false;
    });
    testing::ScriptedTerminalLink link;
    console::ConsoleProgram program(link, catalogue::ProductFile(script->productFile),
                                    resources::builtinInitialTable());
    // The script runs once the window is shown; boxes before it (a refused start) pass it by.
    QTimer starter;
    QObject::connect(&starter, &QTimer::timeout, [&] {
        if (program.window() != nullptr && program.window()->isVisible()) {
            starter.stop();
            runScript(*script, program, scriptedBoxOpen);
        }
    });
    starter.start(10);
    return program.run();
}

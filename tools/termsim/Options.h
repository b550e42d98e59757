// termsim's command line: the command, its words and the options shared by every command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace consulta::termsim {

struct Options {
    std::string command;
    std::vector<std::string> words;  // what follows the command that is no option (barcodes)
    std::uint32_t host = 0x7F000001u;
    std::uint32_t source = 0;  // the address to connect from; 0: the system's choice
    std::uint16_t port = 0;
    double timeout = 5;
    double listenFor = 0;
    int terminals = 1;
    double rate = 1;          // load: all terminals together
    double terminalRate = 0;  // load: each terminal's (--terminal-rate); sets `rate` when given
    double duration = 10;
    std::string barcodeFile;      // load: a list of barcodes, one a line
    std::string productFile;      // load: a product file whose barcodes to ask for
    bool randomArrivals = false;  // load, --random-arrivals: at random moments, not evenly spaced
    bool web = false;             // --web: WebSocket terminals on the web port
    bool help = false;            // --help: print the usage and do nothing else
    bool version = false;         // --version: print the version and do nothing else

    // Reads the line with the common reader: options anywhere, "--name=value" or "--name value",
    // "--" ends the options. The port is --port, else TERMLINK_PORT, else the server's default.
    // Nothing, with a reason in `error`, when the line is not understood.
    static std::optional<Options> parse(int argc, char** argv, std::string& error);
};

// The command line's forms in two lines, for a line that was not understood.
std::string synopsis();
// The whole usage text, for --help.
std::string usage();

}  // namespace consulta::termsim

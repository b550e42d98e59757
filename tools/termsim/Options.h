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
    std::uint16_t port = 0;
    double timeout = 5;
    double listenFor = 0;
    int terminals = 1;
    double rate = 1;
    double duration = 10;
    std::string barcodeFile;

    // Nothing, with a reason in `error`, when the line is not understood.
    static std::optional<Options> parse(int argc, char** argv, std::string& error);
};

}  // namespace consulta::termsim

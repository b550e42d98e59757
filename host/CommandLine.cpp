#include "host/CommandLine.h"

#include <getopt.h>

#include <string_view>
#include <vector>

namespace consulta::host {

namespace {

// getopt_long's code for the option at `index` of the accepted options: past every byte, so no letter
// can be taken for it.
constexpr int kLongCodeBase = 256;

struct Table {
    std::vector<option> longOptions;
    std::string letters = "-:";  // words returned in place (code 1); a missing value told apart
};

Table tableOf(std::span<const AcceptedOption> accepted) {
    Table table;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
        const AcceptedOption& entry = accepted[i];
        const int hasArg = entry.takesValue ? required_argument : no_argument;
        table.longOptions.push_back({entry.name, hasArg, nullptr, kLongCodeBase + static_cast<int>(i)});
        if (entry.letter != 0) {
            table.letters += entry.letter;
            if (entry.takesValue) {
                table.letters += ':';
            }
        }
    }
    table.longOptions.push_back({nullptr, 0, nullptr, 0});
    return table;
}

const AcceptedOption* acceptedOptionOf(std::span<const AcceptedOption> accepted, int code) {
    if (code >= kLongCodeBase && code - kLongCodeBase < static_cast<int>(accepted.size())) {
        return &accepted[static_cast<std::size_t>(code - kLongCodeBase)];
    }
    for (const AcceptedOption& entry : accepted) {
        if (entry.letter != 0 && entry.letter == code) {
            return &entry;
        }
    }
    return nullptr;
}

// The word getopt refused, as the user wrote it, without a value given with '='.
std::string refusedWord(char** argv, int code) {
    if (code != 0 && code < kLongCodeBase) {
        return std::string("-") + static_cast<char>(code);
    }
    const std::string_view word = argv[optind - 1];
    return std::string(word.substr(0, word.find('=')));
}

}  // namespace

CommandLine CommandLine::parse(int argc, char** argv, std::span<const AcceptedOption> accepted) {
    const Table table = tableOf(accepted);
    CommandLine line;
    opterr = 0;  // the errors below name the option the way the user wrote it
    optind = 0;  // glibc: start afresh, whatever an earlier parse left behind
    for (int code;
         (code = getopt_long(argc, argv, table.letters.c_str(), table.longOptions.data(), nullptr)) != -1;) {
        const AcceptedOption* entry = acceptedOptionOf(accepted, code);
        if (code == 1) {
            line.error_ = std::string("unexpected argument '") + optarg + "'";
        } else if (code == ':') {
            line.error_ = refusedWord(argv, optopt) + " needs a value";
        } else if (code == '?') {
            const AcceptedOption* known = acceptedOptionOf(accepted, optopt);
            line.error_ = known != nullptr && optopt >= kLongCodeBase
                              ? refusedWord(argv, 0) + " takes no value"
                              : "unknown option " + refusedWord(argv, optopt);
        } else if (entry != nullptr) {
            line.given_[entry->name] = entry->takesValue ? optarg : "";
        }
        if (!line.ok()) {
            return line;
        }
    }
    if (optind < argc) {
        line.error_ = std::string("unexpected argument '") + argv[optind] + "'";
    }
    return line;
}

std::string CommandLine::value(const std::string& name) const {
    const auto found = given_.find(name);
    return found == given_.end() ? std::string() : found->second;
}

}  // namespace consulta::host

#include "host/CommandLine.h"

#include <getopt.h>

#include <string_view>
#include <vector>

namespace consulta::host {

namespace {

// getopt_long's code for the option at `index` of the specs: past every byte, so no letter
// can be taken for it.
constexpr int kLongCodeBase = 256;

struct Table {
    std::vector<option> longOptions;
    std::string letters = "-:";  // words returned in place (code 1); a missing value told apart
};

Table tableOf(std::span<const OptionSpec> specs) {
    Table table;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const OptionSpec& spec = specs[i];
        const int hasArg = spec.takesValue ? required_argument : no_argument;
        table.longOptions.push_back({spec.name, hasArg, nullptr, kLongCodeBase + static_cast<int>(i)});
        if (spec.letter != 0) {
            table.letters += spec.letter;
            if (spec.takesValue) {
                table.letters += ':';
            }
        }
    }
    table.longOptions.push_back({nullptr, 0, nullptr, 0});
    return table;
}

const OptionSpec* specOf(std::span<const OptionSpec> specs, int code) {
    if (code >= kLongCodeBase && code - kLongCodeBase < static_cast<int>(specs.size())) {
        return &specs[static_cast<std::size_t>(code - kLongCodeBase)];
    }
    for (const OptionSpec& spec : specs) {
        if (spec.letter != 0 && spec.letter == code) {
            return &spec;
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

CommandLine CommandLine::parse(int argc, char** argv, std::span<const OptionSpec> specs) {
    const Table table = tableOf(specs);
    CommandLine line;
    opterr = 0;  // the errors below name the option the way the user wrote it
    optind = 0;  // glibc: start afresh, whatever an earlier parse left behind
    for (int code;
         (code = getopt_long(argc, argv, table.letters.c_str(), table.longOptions.data(), nullptr)) != -1;) {
        const OptionSpec* spec = specOf(specs, code);
        if (code == 1) {
            line.error_ = std::string("unexpected argument '") + optarg + "'";
        } else if (code == ':') {
            line.error_ = refusedWord(argv, optopt) + " needs a value";
        } else if (code == '?') {
            const OptionSpec* known = specOf(specs, optopt);
            line.error_ = known != nullptr && optopt >= kLongCodeBase
                              ? refusedWord(argv, 0) + " takes no value"
                              : "unknown option " + refusedWord(argv, optopt);
        } else if (spec != nullptr) {
            line.given_[spec->name] = spec->takesValue ? optarg : "";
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

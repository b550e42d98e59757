// A program's command line in the tools' getopt_long style: long options (a one-letter form
// where given), values after a blank or '=', "--" ending the options. Words that are not
// options are refused: the programs take none.
#pragma once

#include <map>
#include <span>
#include <string>

namespace consulta::host {

struct AcceptedOption {
    const char* name;  // the long name, without "--"
    char letter;       // the one-letter form, or 0 for none
    bool takesValue;
};

class CommandLine {
public:
    // Reads argv[1..argc) against the `accepted` options; error() says what was refused, naming it as
    // written.
    static CommandLine parse(int argc, char** argv, std::span<const AcceptedOption> accepted);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool has(const std::string& name) const { return given_.contains(name); }
    // The value of an option that takes one; empty when it was not given.
    std::string value(const std::string& name) const;

private:
    std::map<std::string, std::string> given_;
    std::string error_;
};

}  // namespace consulta::host

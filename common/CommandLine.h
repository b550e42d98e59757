// One reader of a command line for every program and tool: long options ("--name=value" or
// "--name value", a unique prefix of a name accepted), one-letter forms ("-f", "-fV", "-pVALUE",
// "-p VALUE"), options anywhere among the words, "--" ending the options. Refusals name the word
// as the user wrote it; a bad command line ends every program with kBadCommandLineStatus.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

namespace consulta::common {

// sysexits' EX_USAGE: a script tells a mistyped line from a failed run by the status alone.
inline constexpr int kBadCommandLineStatus = 64;

struct AcceptedOption {
    const char* name;  // the long name, without "--"
    char letter;       // the one-letter form, or 0 for none
    bool takesValue;
};

class CommandLine {
public:
    // Whether words that are no option (commands, files, barcodes) are taken or refused.
    enum class Words { Refused, Taken };

    // Reads argv[1..argc) against the `accepted` options; error() says what was refused.
    static CommandLine parse(int argc, const char* const* argv, std::span<const AcceptedOption> accepted,
                             Words words = Words::Refused);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    bool has(const std::string& name) const { return given_.contains(name); }
    // The value of an option that takes one (the last given); empty when it was not given.
    std::string value(const std::string& name) const;
    // The words that are no option, in their order (with Words::Taken).
    const std::vector<std::string>& words() const { return words_; }

private:
    std::map<std::string, std::string> given_;
    std::vector<std::string> words_;
    std::string error_;
};

}  // namespace consulta::common

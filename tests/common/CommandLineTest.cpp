// The one command-line reader of the programs and tools: what it takes and how it refuses.
#include "common/CommandLine.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace consulta::common;

namespace {

constexpr AcceptedOption kAccepted[] = {
    {"force", 'f', false},  {"port", 'p', true},  {"timeout", 0, true},
    {"terminals", 0, true}, {"help", 'h', false},
};

struct Outcome {
    std::string error;
    std::map<std::string, std::string> given;  // every accepted option that was given, with its value
    std::vector<std::string> words;
};

Outcome read(std::vector<std::string> arguments, CommandLine::Words words = CommandLine::Words::Taken) {
    arguments.insert(arguments.begin(), "tool");
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    const CommandLine line =
        CommandLine::parse(static_cast<int>(arguments.size()), argv.data(), kAccepted, words);
    Outcome outcome{line.error(), {}, line.words()};
    for (const AcceptedOption& option : kAccepted) {
        if (line.has(option.name)) {
            outcome.given[option.name] = line.value(option.name);
        }
    }
    return outcome;
}

}  // namespace

TEST(CommandLineTest, TakesEveryFormOfAnOption) {
    using Given = std::map<std::string, std::string>;
    using Words = std::vector<std::string>;
    const struct {
        std::vector<std::string> arguments;
        Given given;
        Words words;
    } cases[] = {
        {{"list", "a.xml"}, {}, {"list", "a.xml"}},
        {{"--port=9101", "query"}, {{"port", "9101"}}, {"query"}},
        {{"--port", "9101"}, {{"port", "9101"}}, {}},
        {{"-p9101"}, {{"port", "9101"}}, {}},
        {{"-p", "9101"}, {{"port", "9101"}}, {}},
        {{"-fh"}, {{"force", ""}, {"help", ""}}, {}},
        {{"-fp", "1"}, {{"force", ""}, {"port", "1"}}, {}},
        {{"query", "1", "--force", "2"}, {{"force", ""}}, {"query", "1", "2"}},  // options among the words
        {{"--fo"}, {{"force", ""}}, {}},                                         // a unique prefix
        {{"--port=1", "--port=2"}, {{"port", "2"}}, {}},                         // the last one counts
        {{"--port="}, {{"port", ""}}, {}},
        {{"--timeout", "-3"}, {{"timeout", "-3"}}, {}},  // a value may start with '-'
        {{"--", "--force", "-f"}, {}, {"--force", "-f"}},
        {{"-", "x"}, {}, {"-", "x"}},  // a lone '-' is a word (standard input, say)
    };
    for (const auto& c : cases) {
        const Outcome outcome = read(c.arguments);
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.given, c.given);
        EXPECT_EQ(outcome.words, c.words);
    }
}

TEST(CommandLineTest, RefusalsNameTheWordAsWritten) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--fly"}, "unknown option --fly"},
        {{"--fly=high"}, "unknown option --fly"},
        {{"-x"}, "unknown option -x"},
        {{"-fx"}, "unknown option -x"},
        {{"--t", "3"}, "ambiguous option --t"},  // --timeout or --terminals
        {{"--help=yes"}, "--help takes no value"},
        {{"--timeout"}, "--timeout needs a value"},
        {{"-p"}, "-p needs a value"},
    };
    for (const auto& [arguments, error] : cases) {
        EXPECT_EQ(read(arguments).error, error) << ::testing::PrintToString(arguments);
    }
}

TEST(CommandLineTest, AProgramThatTakesNoWordsRefusesThem) {
    EXPECT_EQ(read({"--force", "extra"}, CommandLine::Words::Refused).error, "unexpected argument 'extra'");
    EXPECT_EQ(read({"--", "-f"}, CommandLine::Words::Refused).error, "unexpected argument '-f'");
    EXPECT_EQ(read({"--force"}, CommandLine::Words::Refused).error, "");
}

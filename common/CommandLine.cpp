#include "common/CommandLine.h"

#include <string_view>

namespace consulta::common {

namespace {

class Reader {
public:
    Reader(int argc, const char* const* argv, std::span<const AcceptedOption> accepted,
           CommandLine::Words words)
        : argc_(argc), argv_(argv), accepted_(accepted), takesWords_(words == CommandLine::Words::Taken) {}

    // Fills the three parts of a command line; stops at the first refusal.
    void read(std::map<std::string, std::string>& given, std::vector<std::string>& words,
              std::string& error) {
        bool optionsEnded = false;
        for (next_ = 1; next_ < argc_ && error.empty();) {
            const std::string_view word = argv_[next_++];
            if (optionsEnded || word == "-" || word.empty() || word[0] != '-') {
                takeWord(word, words, error);
            } else if (word == "--") {
                optionsEnded = true;
            } else if (word[1] == '-') {
                readLong(word.substr(2), given, error);
            } else {
                readLetters(word.substr(1), given, error);
            }
        }
    }

private:
    void takeWord(std::string_view word, std::vector<std::string>& words, std::string& error) const {
        if (takesWords_) {
            words.emplace_back(word);
        } else {
            error = "unexpected argument '" + std::string(word) + "'";
        }
    }

    // An exact name, else the one name the word begins.
    const AcceptedOption* longOption(std::string_view name, std::string& error) const {
        const AcceptedOption* prefixed = nullptr;
        int prefixes = 0;
        for (const AcceptedOption& option : accepted_) {
            const std::string_view candidate = option.name;
            if (candidate == name) {
                return &option;
            }
            if (candidate.starts_with(name)) {
                prefixed = &option;
                ++prefixes;
            }
        }
        if (prefixes == 1) {
            return prefixed;
        }
        error = (prefixes > 1 ? "ambiguous option --" : "unknown option --") + std::string(name);
        return nullptr;
    }

    void readLong(std::string_view body, std::map<std::string, std::string>& given, std::string& error) {
        const std::size_t equals = body.find('=');
        const std::string_view name = body.substr(0, equals);
        const AcceptedOption* option = longOption(name, error);
        if (option == nullptr) {
            return;
        }
        const std::string shown = std::string("--") + std::string(name);
        if (!option->takesValue) {
            if (equals != std::string_view::npos) {
                error = shown + " takes no value";
            } else {
                given[option->name] = "";
            }
        } else if (equals != std::string_view::npos) {
            given[option->name] = std::string(body.substr(equals + 1));
        } else {
            takeFollowingValue(*option, shown, given, error);
        }
    }

    void readLetters(std::string_view letters, std::map<std::string, std::string>& given,
                     std::string& error) {
        for (std::size_t at = 0; at < letters.size(); ++at) {
            const AcceptedOption* option = letterOption(letters[at]);
            const std::string shown = std::string("-") + letters[at];
            if (option == nullptr) {
                error = "unknown option " + shown;
                return;
            }
            if (!option->takesValue) {
                given[option->name] = "";
            } else if (at + 1 < letters.size()) {
                given[option->name] = std::string(letters.substr(at + 1));
                return;
            } else {
                takeFollowingValue(*option, shown, given, error);
                return;
            }
        }
    }

    const AcceptedOption* letterOption(char letter) const {
        for (const AcceptedOption& option : accepted_) {
            if (option.letter != 0 && option.letter == letter) {
                return &option;
            }
        }
        return nullptr;
    }

    void takeFollowingValue(const AcceptedOption& option, const std::string& shown,
                            std::map<std::string, std::string>& given, std::string& error) {
        if (next_ >= argc_) {
            error = shown + " needs a value";
            return;
        }
        given[option.name] = argv_[next_++];
    }

    int argc_;
    const char* const* argv_;
    std::span<const AcceptedOption> accepted_;
    bool takesWords_;
    int next_ = 1;
};

}  // namespace

CommandLine CommandLine::parse(int argc, const char* const* argv, std::span<const AcceptedOption> accepted,
                               Words words) {
    CommandLine line;
    Reader(argc, argv, accepted, words).read(line.given_, line.words_, line.error_);
    return line;
}

std::string CommandLine::value(const std::string& name) const {
    const auto found = given_.find(name);
    return found == given_.end() ? std::string() : found->second;
}

}  // namespace consulta::common

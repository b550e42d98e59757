#include "tools/termsim/Options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "link/src/Protocol.h"
#include "link/src/ServerConfig.h"

namespace consulta::termsim {

namespace {

// getopt_long's codes for the options that have no one-letter form.
enum Code : int {
    kHost = 256,
    kSource,
    kPort,
    kTimeout,
    kFor,
    kTerminals,
    kRate,
    kTerminalRate,
    kDuration,
    kBarcodes,
    kProducts,
    kWeb,
    kRandomArrivals,
    kVersion
};

constexpr option kOptions[] = {
    {"host", required_argument, nullptr, kHost},
    {"source", required_argument, nullptr, kSource},
    {"port", required_argument, nullptr, kPort},
    {"timeout", required_argument, nullptr, kTimeout},
    {"for", required_argument, nullptr, kFor},
    {"terminals", required_argument, nullptr, kTerminals},
    {"rate", required_argument, nullptr, kRate},
    {"terminal-rate", required_argument, nullptr, kTerminalRate},
    {"duration", required_argument, nullptr, kDuration},
    {"barcodes", required_argument, nullptr, kBarcodes},
    {"products", required_argument, nullptr, kProducts},
    {"web", no_argument, nullptr, kWeb},
    {"random-arrivals", no_argument, nullptr, kRandomArrivals},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// Leading '-': words come back in place (code 1), so options may follow the command and its
// barcodes whatever POSIXLY_CORRECT says. Leading ':' after it: a missing value is told apart.
constexpr const char* kShortOptions = "-:h";

template <typename T>
bool number(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

bool parseHost(const std::string& text, std::uint32_t& host) {
    in_addr address{};
    if (inet_pton(AF_INET, text == "localhost" ? "127.0.0.1" : text.c_str(), &address) != 1) {
        return false;
    }
    host = ntohl(address.s_addr);
    return true;
}

bool parsePort(const std::string& text, std::uint16_t& port) {
    const auto parsed = termlink::parsePort(text);
    port = parsed.value_or(0);
    return parsed.has_value();
}

// Takes one option's value; false when it is not a good one.
bool takeValue(Options& options, int code, const std::string& value) {
    switch (code) {
        case kHost:
            return parseHost(value, options.host);
        case kSource:
            return parseHost(value, options.source);
        case kPort:
            return parsePort(value, options.port);
        case kTimeout:
            return number(value, options.timeout) && options.timeout > 0;
        case kFor:
            return number(value, options.listenFor) && options.listenFor >= 0;
        case kTerminals:
            return number(value, options.terminals) && options.terminals > 0;
        case kRate:
            return number(value, options.rate) && options.rate > 0;
        case kTerminalRate:
            return number(value, options.terminalRate) && options.terminalRate > 0;
        case kDuration:
            return number(value, options.duration) && options.duration > 0;
        case kBarcodes:
            options.barcodeFile = value;
            return true;
        case kProducts:
            options.productFile = value;
            return true;
        default:
            return false;
    }
}

std::string nameOf(int code) {
    for (const option& o : kOptions) {
        if (o.name != nullptr && o.val == code) {
            return std::string("--") + o.name;
        }
    }
    return std::string("-") + static_cast<char>(code);
}

// What getopt refused, as the user wrote it (without a value given with '=').
std::string refusedWord(const char* word) {
    std::string_view text = word;
    return std::string(text.substr(0, text.find('=')));
}

// How many long options start with what follows the "--".
int optionsStartingWith(std::string_view word) {
    const std::string_view prefix = word.substr(2);
    int matches = 0;
    for (const option& o : kOptions) {
        matches += o.name != nullptr && std::string_view(o.name).rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return matches;
}

// Why getopt_long refused the word it just passed (argv[optind - 1] for a long option).
std::string refusal(char** argv) {
    const bool takesNoValue = optopt == 'h' || optopt == kVersion || optopt == kWeb || optopt == kRandomArrivals;
    if (optopt != 0 && !takesNoValue) {
        return "unknown option " + nameOf(optopt);  // a one-letter option we do not have
    }
    const std::string word = refusedWord(argv[optind - 1]);
    if (optopt != 0) {
        return word + " takes no value";  // --help=..., --web=... and the like
    }
    return (optionsStartingWith(word) > 1 ? "ambiguous option " : "unknown option ") + word;
}

void addWord(Options& options, const char* word) {
    if (options.command.empty()) {
        options.command = word;
    } else {
        options.words.emplace_back(word);
    }
}

// The port when --port did not say: TERMLINK_PORT (TERMLINK_WEB_PORT with --web) as the
// library reads it, else the default.
bool defaultPort(Options& options, std::string& error) {
    const char* variable = options.web ? termlink::kWebPortVariable : termlink::kPortVariable;
    const char* text = std::getenv(variable);
    if (text == nullptr) {
        options.port = options.web ? termlink::protocol::kDefaultWebPort : termlink::protocol::kDefaultPort;
        return true;
    }
    if (!parsePort(text, options.port)) {
        error = std::string(variable) + " is not a port (1-65535): " + text;
        return false;
    }
    return true;
}

}  // namespace

std::optional<Options> Options::parse(int argc, char** argv, std::string& error) {
    Options options;
    bool portGiven = false;
    bool rateGiven = false;
    opterr = 0;  // the reasons below name the option the way the user wrote it
    optind = 0;  // glibc: start afresh, whatever an earlier parse left behind
    for (;;) {
        const int code = getopt_long(argc, argv, kShortOptions, kOptions, nullptr);
        if (code == -1) {
            break;
        }
        if (code == 1) {
            addWord(options, optarg);
        } else if (code == 'h') {
            options.help = true;
        } else if (code == kVersion) {
            options.version = true;
        } else if (code == kWeb) {
            options.web = true;
        } else if (code == kRandomArrivals) {
            options.randomArrivals = true;
        } else if (code == ':') {
            error = nameOf(optopt) + " needs a value";
            return std::nullopt;
        } else if (code == '?') {
            error = refusal(argv);
            return std::nullopt;
        } else if (!takeValue(options, code, optarg)) {
            error = "bad value for " + nameOf(code) + ": " + optarg;
            return std::nullopt;
        } else {
            portGiven = portGiven || code == kPort;
            rateGiven = rateGiven || code == kRate;
        }
    }
    // After "--": words, even those that look like options.
    for (int i = optind; i < argc; ++i) {
        addWord(options, argv[i]);
    }
    if (options.help || options.version) {
        return options;
    }
    if (!portGiven && !defaultPort(options, error)) {
        return std::nullopt;
    }
    if (options.terminalRate > 0) {
        if (rateGiven) {
            error = "--rate and --terminal-rate say the same thing: give one";
            return std::nullopt;
        }
        options.rate = options.terminalRate * options.terminals;
    }
    if (options.command.empty()) {
        error = "no command";
        return std::nullopt;
    }
    return options;
}

std::string synopsis() {
    return "usage: termsim query BARCODE... | listen --for S | load --terminals N --rate R --duration S\n"
           "               | hostile --terminals N --duration S\n"
           "               [--web] [--barcodes FILE | --products FILE] [--host H] [--port P]\n"
           "               [--source A] [--timeout S]\n";
}

std::string usage() {
    const std::string port = std::to_string(termlink::protocol::kDefaultPort);
    const std::string webPort = std::to_string(termlink::protocol::kDefaultWebPort);
    return synopsis() +
           "Plays price-checker terminals against the terminal server.\n"
           "\n"
           "Commands:\n"
           "  query BARCODE...   ask for each barcode in turn and print each answer\n"
           "  listen             stay connected and print each display message\n"
           "  load               many terminals querying at a steady total rate; prints the\n"
           "                     answers' latency percentiles and the queries it could not\n"
           "                     send (every terminal still waiting for its last answer)\n"
           "  hostile            one host against the service, to try its fairness: as many\n"
           "                     connections as it may hold, each with 4 queries always waiting,\n"
           "                     a peer that never reads and a stream of bad frames; prints\n"
           "                     what it held and got\n"
           "\n"
           "Options (--name=VALUE or --name VALUE):\n"
           "  --host=ADDRESS     the server's IPv4 address or localhost (127.0.0.1)\n"
           "  --port=PORT        the server's port (TERMLINK_PORT, else " +
           port +
           ")\n"
           "  --web              be web terminals: the same frames over the kiosk page's WebSocket,\n"
           "                     on the web port (TERMLINK_WEB_PORT, else " +
           webPort +
           ")\n"
           "  --source=ADDRESS   connect from this address of this machine (any 127.x.y.z will do\n"
           "                     on loopback), to play another host\n"
           "  --timeout=S        seconds to wait for a connection or an answer (5)\n"
           "  --for=S            listen: seconds to stay connected (0)\n"
           "  --terminals=N      load, hostile: how many terminals, connections (1)\n"
           "  --rate=R           load: queries per second, all terminals together (1)\n"
           "  --terminal-rate=R  load: queries per second of each terminal, instead of --rate\n"
           "  --random-arrivals  load: the same number of queries at random moments of the run\n"
           "                     (as customers come), not evenly spaced\n"
           "  --duration=S       load, hostile: seconds of querying (10)\n"
           "  --barcodes=FILE    load: the barcodes to ask for, one a line\n"
           "  --products=FILE    load: ask for the barcodes of this product file (DBProdutos.xml);\n"
           "                     without either option, those of the DBProdutos.xml beside\n"
           "                     termsim, else of the program's built-in table\n"
           "  -h, --help         print this and exit\n"
           "      --version      print the version and exit\n"
           "  --                 what follows is barcodes, even if it starts with -\n"
           "\n"
           "Exit status: 0 done, 1 bad command line, 2 no connection, timeout or connection lost.\n";
}

}  // namespace consulta::termsim

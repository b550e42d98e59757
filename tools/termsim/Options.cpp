#include "tools/termsim/Options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/CommandLine.h"
#include "link/src/Protocol.h"
#include "link/src/ServerConfig.h"

namespace consulta::termsim {

namespace {

constexpr common::AcceptedOption kOptions[] = {
    {"host", 0, true},     {"source", 0, true},        {"port", 0, true},
    {"timeout", 0, true},  {"for", 0, true},           {"terminals", 0, true},
    {"rate", 0, true},     {"duration", 0, true},      {"barcodes", 0, true},
    {"products", 0, true}, {"web", 0, false},          {"help", 'h', false},
    {"version", 0, false}, {"terminal-rate", 0, true}, {"random-arrivals", 0, false},
};

// The whole text must be a number: "12x" stops before the end and is refused, as are an empty
// text, a leading space or '+', a value too large for T, and "1.5" where T is int. `out` may
// already hold the 12 of "12x" when this returns false, so the caller must drop the options then,
// as parse does.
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

// Serves both --port and the environment variable, so the two obey the same rule. A refused text
// leaves the port at 0.
bool parsePort(const std::string& text, std::uint16_t& port) {
    const auto parsed = termlink::parsePort(text);
    port = parsed.value_or(0);
    return parsed.has_value();
}

// Takes one option's value; false when it is not a good one.
bool takeValue(Options& options, std::string_view name, const std::string& value) {
    if (name == "host") {
        return parseHost(value, options.host);
    }
    if (name == "source") {
        return parseHost(value, options.source);
    }
    if (name == "port") {
        return parsePort(value, options.port);
    }
    if (name == "timeout") {
        return number(value, options.timeout) && options.timeout > 0;
    }
    if (name == "for") {
        return number(value, options.listenFor) && options.listenFor >= 0;
    }
    if (name == "terminals") {
        return number(value, options.terminals) && options.terminals > 0;
    }
    if (name == "rate") {
        return number(value, options.rate) && options.rate > 0;
    }
    if (name == "terminal-rate") {
        return number(value, options.terminalRate) && options.terminalRate > 0;
    }
    if (name == "duration") {
        return number(value, options.duration) && options.duration > 0;
    }
    if (name == "barcodes") {
        options.barcodeFile = value;
    } else if (name == "products") {
        options.productFile = value;
    }
    return true;
}

// The port when --port did not say: TERMLINK_PORT (TERMLINK_WEB_PORT with --web) as the
// library reads it, else the default.
bool defaultPort(Options& options, std::string& error) {
    const char* variable = options.web ? termlink::kWebPortVariable : termlink::kPortVariable;
    const char* text = std::getenv(variable);
    // An unset variable is what leads to the built-in default. One that is set but refused by
    // parsePort fails the command line, so a mistyped value is reported rather than replaced.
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
    const auto line = common::CommandLine::parse(argc, argv, kOptions, common::CommandLine::Words::Taken);
    if (!line.ok()) {
        error = line.error();
        return std::nullopt;
    }
    Options options;
    for (const std::string& word : line.words()) {
        if (options.command.empty()) {
            options.command = word;
        } else {
            options.words.push_back(word);
        }
    }
    options.help = line.has("help");
    options.version = line.has("version");
    options.web = line.has("web");
    options.randomArrivals = line.has("random-arrivals");
    if (options.help || options.version) {
        return options;
    }
    for (const common::AcceptedOption& option : kOptions) {
        if (option.takesValue && line.has(option.name) &&
            !takeValue(options, option.name, line.value(option.name))) {
            error = std::string("bad value for --") + option.name + ": " + line.value(option.name);
            return std::nullopt;
        }
    }
    if (!line.has("port") && !defaultPort(options, error)) {
        return std::nullopt;
    }
    if (line.has("terminal-rate")) {
        if (line.has("rate")) {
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

// Ends in a newline because main prints its own hint straight after it and usage continues with a
// new line.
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
           "Exit status: 0 done, 1 a file it could not read, 2 no connection, timeout or connection\n"
           "lost, 64 bad command line.\n";
}

}  // namespace consulta::termsim

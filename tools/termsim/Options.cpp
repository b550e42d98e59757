#include "Options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "Protocol.h"

namespace consulta::termsim {

namespace {

template <typename T>
bool number(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

std::optional<Options> Options::parse(int argc, char** argv, std::string& error) {
    Options options;
    options.port = termlink::protocol::kDefaultPort;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0) {
            if (options.command.empty()) {
                options.command = arg;
            } else {
                options.words.push_back(arg);
            }
            continue;
        }
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (arg == "--host") {
            in_addr address{};
            ok = inet_pton(AF_INET, value == "localhost" ? "127.0.0.1" : value.c_str(), &address) == 1;
            options.host = ntohl(address.s_addr);
        } else if (arg == "--port") {
            ok = number(value, options.port) && options.port != 0;
        } else if (arg == "--timeout") {
            ok = number(value, options.timeout) && options.timeout > 0;
        } else if (arg == "--for") {
            ok = number(value, options.listenFor) && options.listenFor >= 0;
        } else if (arg == "--terminals") {
            ok = number(value, options.terminals) && options.terminals > 0;
        } else if (arg == "--rate") {
            ok = number(value, options.rate) && options.rate > 0;
        } else if (arg == "--duration") {
            ok = number(value, options.duration) && options.duration > 0;
        } else if (arg == "--barcodes") {
            options.barcodeFile = value;
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        if (!ok) {
            error = "bad value for " + arg + ": " + value;
            return std::nullopt;
        }
    }
    if (options.command.empty()) {
        error = "no command";
        return std::nullopt;
    }
    return options;
}

}  // namespace consulta::termsim

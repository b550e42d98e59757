// termsim: plays one or many price-checker terminals against the terminal server.
//   termsim query BARCODE...   ask for each barcode in turn and print each answer
//   termsim listen --for S     stay connected S seconds and print each display message
//   termsim load --terminals N --rate R --duration S [--barcodes FILE]
// Common options: --host (127.0.0.1), --port (the server's default), --timeout S (5).
// Exit status: 0 done, 1 bad command line, 2 no connection, timeout or connection lost.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FrameParser.h"
#include "LoadRun.h"
#include "Options.h"
#include "Protocol.h"
#include "SimTerminal.h"
#include "WireText.h"

namespace consulta::termsim {

namespace {

using Clock = std::chrono::steady_clock;
namespace protocol = termlink::protocol;

constexpr int kUsage = 1;
constexpr int kFailed = 2;

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

int msUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool connectWithin(SimTerminal& terminal, const Options& options) {
    if (!terminal.startConnect(options.host, options.port)) {
        return false;
    }
    pollfd watch{terminal.fd(), POLLOUT, 0};
    const int timeoutMs = static_cast<int>(options.timeout * 1000);
    return ::poll(&watch, 1, timeoutMs) == 1 && terminal.finishConnect();
}

// Waits for the next frame until `deadline`, sending keepalives on the way. False when the
// deadline passed or the connection ended.
bool nextFrame(SimTerminal& terminal, std::vector<std::string>& frames, Clock::time_point deadline,
               Clock::time_point& lastSent) {
    while (frames.empty()) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        if (now - lastSent >= protocol::kKeepaliveInterval) {
            if (!terminal.send(protocol::kPing)) {
                return false;
            }
            lastSent = now;
        }
        const auto ping = lastSent + protocol::kKeepaliveInterval;
        pollfd watch{terminal.fd(), static_cast<short>(POLLIN | (terminal.wantsWrite() ? POLLOUT : 0)), 0};
        ::poll(&watch, 1, msUntil(std::min(deadline, ping)) + 1);
        if (watch.revents != 0 && !(terminal.flush() && terminal.read(frames))) {
            return !frames.empty();
        }
    }
    return true;
}

bool sendable(const std::string& barcode) {
    return termlink::checkWireText(barcode) == termlink::TextError::None &&
           barcode.find('\t') == std::string::npos &&
           barcode.size() + protocol::kQuery.size() + 1 <= protocol::kMaxTerminalFrame;
}

int query(const Options& options) {
    if (options.words.empty()) {
        std::fprintf(stderr, "termsim query: no barcode\n");
        return kUsage;
    }
    for (const std::string& barcode : options.words) {
        if (!sendable(barcode)) {
            std::fprintf(stderr,
                         "termsim query: a barcode must be UTF-8 text without TAB or control characters\n");
            return kUsage;
        }
    }
    SimTerminal terminal;
    if (!connectWithin(terminal, options)) {
        std::fprintf(stderr, "termsim: no connection\n");
        return kFailed;
    }
    std::vector<std::string> frames;
    for (const std::string& barcode : options.words) {
        auto lastSent = Clock::now();
        if (!terminal.send(std::string(protocol::kQuery) + "\t" + barcode)) {
            std::fprintf(stderr, "termsim: connection lost\n");
            return kFailed;
        }
        const auto deadline = Clock::now() + seconds(options.timeout);
        for (bool answered = false; !answered;) {
            if (frames.empty() && !nextFrame(terminal, frames, deadline, lastSent)) {
                std::fprintf(stderr, "termsim: no answer for %s\n", barcode.c_str());
                return kFailed;
            }
            const std::string frame = frames.front();
            frames.erase(frames.begin());
            const auto fields = termlink::splitFields(frame);
            if (fields[0] == protocol::kError) {
                std::fprintf(stderr, "termsim: server said %s\n", frame.c_str());
                return kFailed;
            }
            if (fields.size() < 2 || fields[1] != barcode) {
                continue;  // a keepalive, a display message, or a late answer to something else
            }
            if (fields[0] == protocol::kFound && fields.size() == 4) {
                std::printf("FOUND\t%.*s\t%.*s\n", static_cast<int>(fields[2].size()), fields[2].data(),
                            static_cast<int>(fields[3].size()), fields[3].data());
                answered = true;
            } else if (fields[0] == protocol::kNotFound) {
                std::printf("NOTFOUND\n");
                answered = true;
            } else if (fields[0] == protocol::kBusy) {
                std::fprintf(stderr, "termsim: server busy for %s\n", barcode.c_str());
                return kFailed;
            }
        }
        std::fflush(stdout);
    }
    return 0;
}

int listen(const Options& options) {
    SimTerminal terminal;
    if (!connectWithin(terminal, options) || !terminal.send(protocol::kPing)) {
        std::fprintf(stderr, "termsim: no connection\n");
        return kFailed;
    }
    auto lastSent = Clock::now();
    const auto end = Clock::now() + seconds(options.listenFor);
    std::vector<std::string> frames;
    while (Clock::now() < end) {
        if (!nextFrame(terminal, frames, end, lastSent)) {
            if (Clock::now() < end) {
                std::fprintf(stderr, "termsim: connection lost\n");
                return kFailed;
            }
            break;
        }
        for (const std::string& frame : frames) {
            const auto fields = termlink::splitFields(frame);
            if (fields[0] == protocol::kMessage && fields.size() == 4) {
                std::printf("MESSAGE\t%s\n", frame.substr(protocol::kMessage.size() + 1).c_str());
                std::fflush(stdout);
            } else if (fields[0] == protocol::kError) {
                std::fprintf(stderr, "termsim: server said %s\n", frame.c_str());
                return kFailed;
            }
        }
        frames.clear();
    }
    return 0;
}

int load(const Options& options) {
    std::vector<std::string> barcodes;
    if (!options.barcodeFile.empty()) {
        std::ifstream in(options.barcodeFile);
        if (!in) {
            std::fprintf(stderr, "termsim load: cannot read %s\n", options.barcodeFile.c_str());
            return kUsage;
        }
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty() && sendable(line)) {
                barcodes.push_back(line);
            }
        }
    } else {
        barcodes = {"789", "7891000315507", "123", "0000000000000"};
    }
    if (barcodes.empty()) {
        std::fprintf(stderr, "termsim load: no barcodes\n");
        return kUsage;
    }
    return LoadRun(options, std::move(barcodes)).run();
}

}  // namespace

}  // namespace consulta::termsim

int main(int argc, char** argv) {
    using namespace consulta::termsim;
    std::string error;
    const auto options = Options::parse(argc, argv, error);
    if (!options) {
        std::fprintf(stderr,
                     "termsim: %s\nusage: termsim query BARCODE... | listen --for S | load --terminals N "
                     "--rate R --duration S [--barcodes FILE]\n       [--host H] [--port P] [--timeout S]\n",
                     error.c_str());
        return kUsage;
    }
    if (options->command == "query") {
        return query(*options);
    }
    if (options->command == "listen") {
        return listen(*options);
    }
    if (options->command == "load") {
        return load(*options);
    }
    std::fprintf(stderr, "termsim: unknown command %s\n", options->command.c_str());
    return kUsage;
}

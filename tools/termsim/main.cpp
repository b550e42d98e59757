// termsim: plays one or many price-checker terminals against the terminal server. `termsim
// --help` tells the commands and options (Options.cpp holds the text).
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/CommandLine.h"
#include "common/ProjectVersion.h"
#include "link/src/FrameParser.h"
#include "link/src/Protocol.h"
#include "tools/termsim/HostileRun.h"
#include "tools/termsim/LoadBarcodes.h"
#include "tools/termsim/LoadRun.h"
#include "tools/termsim/Options.h"
#include "tools/termsim/SimTerminal.h"
#include "tools/termsim/Timing.h"

namespace consulta::termsim {

namespace {

namespace protocol = termlink::protocol;

constexpr int kUsage = common::kBadCommandLineStatus;
constexpr int kUnreadableInput = 1;  // load: its barcodes' file
constexpr int kFailed = 2;

// Returns false in every case, so a caller can report and fail in one statement.
bool cannotConnect(const Options& options, const char* reason) {
    std::fprintf(stderr, "termsim: cannot connect to %s: %s\n",
                 addressText(options.host, options.port).c_str(), reason);
    return false;
}

// Connects within the timeout; when it cannot, says to which address and why.
bool connectWithin(SimTerminal& terminal, const Options& options) {
    if (!terminal.startConnect(options.host, options.port, options.source)) {
        return cannotConnect(options, std::strerror(errno));
    }
    pollfd watch{terminal.fd(), POLLOUT, 0};
    // A non-blocking connect wakes this poll whether it succeeded or failed, so finishConnect has
    // to tell which. The timeout is in seconds, so 5 waits 5000 ms.
    const int ready = ::poll(&watch, 1, static_cast<int>(options.timeout * 1000));
    if (ready == 0) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "no answer within %g s (--timeout)", options.timeout);
        return cannotConnect(options, reason);
    }
    if (ready < 0 || !terminal.finishConnect()) {
        return cannotConnect(options, std::strerror(errno));
    }
    return true;
}

// Waits for the next frame until `deadline`, sending keepalives on the way. False when the
// deadline passed or the connection ended.
bool nextFrame(SimTerminal& terminal, std::vector<std::string>& frames, Clock::time_point deadline,
               Clock::time_point& lastSent) {
    // Frames already there end the call at once, without a look at the socket or the deadline.
    while (frames.empty()) {
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        // lastSent belongs to the caller and lives across calls, so the keepalive rhythm does not
        // start afresh with each frame.
        if (now - lastSent >= protocol::kKeepaliveInterval) {
            if (!terminal.send(protocol::kPing)) {
                return false;
            }
            lastSent = now;
        }
        const auto ping = lastSent + protocol::kKeepaliveInterval;
        // POLLOUT is asked for just while output is waiting; an idle socket is nearly always
        // writable, and the loop would spin.
        pollfd watch{terminal.fd(), static_cast<short>(POLLIN | (terminal.wantsWrite() ? POLLOUT : 0)), 0};
        (void)::poll(&watch, 1, msUntil(std::min(deadline, ping)));  // timeout or EINTR: the loop looks again
        if (watch.revents != 0 && !(terminal.flush() && terminal.read(frames))) {
            // The connection may end right after its last frames. Those still count as success,
            // and the loss shows at a later call.
            return !frames.empty();
        }
    }
    return true;
}

// A web terminal whose switch to WebSocket the server refused says why; false for any other.
bool refused(const SimTerminal& terminal) {
    if (terminal.refusal().empty()) {
        return false;
    }
    std::fprintf(stderr, "termsim: the server refused the web terminal: %s\n", terminal.refusal().c_str());
    return true;
}

// Other keeps the query waiting, while Answered and Failed both end it.
enum class Reply { Other, Answered, Failed };

// One frame that came while `barcode` waits for its answer; prints the answer.
Reply takeReply(const std::string& frame, const std::string& barcode) {
    const auto fields = termlink::splitFields(frame);
    if (fields[0] == protocol::kError) {
        std::fprintf(stderr, "termsim: server said %s\n", frame.c_str());
        return Reply::Failed;
    }
    // The server's answer repeats the barcode in its second field, which ties it to the query. The
    // ERROR check stands before this because it must work without a barcode.
    if (fields.size() < 2 || fields[1] != barcode) {
        return Reply::Other;  // a keepalive, a display message, or a late answer to something else
    }
    if (fields[0] == protocol::kFound && fields.size() == 4) {
        // Prints by length, because a field is a piece of the frame and need not end in a null
        // character.
        std::printf("FOUND\t%.*s\t%.*s\n", static_cast<int>(fields[2].size()), fields[2].data(),
                    static_cast<int>(fields[3].size()), fields[3].data());
        return Reply::Answered;
    }
    if (fields[0] == protocol::kNotFound) {
        std::printf("NOTFOUND\n");
        return Reply::Answered;
    }
    if (fields[0] == protocol::kBusy) {
        std::fprintf(stderr, "termsim: server busy for %s\n", barcode.c_str());
        return Reply::Failed;
    }
    // A frame for this barcode of another kind, or a found answer without exactly four fields,
    // lands here, and the wait goes on until the deadline.
    return Reply::Other;
}

// Sends one query and prints its answer; false when none came.
bool ask(SimTerminal& terminal, const std::string& barcode, double timeout,
         std::vector<std::string>& frames) {
    auto lastSent = Clock::now();
    if (!terminal.send(std::string(protocol::kQuery) + "\t" + barcode)) {
        std::fprintf(stderr, "termsim: connection lost\n");
        return false;
    }
    // One deadline covers the whole query; display messages and keepalive answers that arrive
    // meanwhile do not extend it.
    const auto deadline = Clock::now() + seconds(timeout);
    for (;;) {
        // One read can bring several frames. The ones left over are worked through first, even
        // those from before this query, and takeReply sorts out what does not match.
        if (frames.empty() && !nextFrame(terminal, frames, deadline, lastSent)) {
            // A refused web switch has printed its own reason by then, so the general message
            // would just repeat the failure.
            if (!refused(terminal)) {
                std::fprintf(stderr, "termsim: no answer for %s\n", barcode.c_str());
            }
            return false;
        }
        // Copied because the erase on the next line destroys the original.
        const std::string frame = frames.front();
        frames.erase(frames.begin());
        switch (takeReply(frame, barcode)) {
            case Reply::Answered:
                return true;
            case Reply::Failed:
                return false;
            case Reply::Other:
                break;
        }
    }
}

int query(const Options& options) {
    if (options.words.empty()) {
        std::fprintf(stderr, "termsim query: no barcode\n");
        return kUsage;
    }
    // All barcodes are checked before connecting, so one bad barcode ends the command with status
    // 1 and nothing is asked.
    for (const std::string& barcode : options.words) {
        if (!sendable(barcode)) {
            std::fprintf(stderr,
                         "termsim query: a barcode must be UTF-8 text without TAB or control characters\n");
            return kUsage;
        }
    }
    SimTerminal terminal;
    terminal.setWeb(options.web);
    if (!connectWithin(terminal, options)) {
        return kFailed;
    }
    // Shared by all the queries, so frames read behind one answer are not lost to the next.
    std::vector<std::string> frames;
    for (const std::string& barcode : options.words) {
        // The first query without an answer ends the command; the barcodes after it are not asked.
        if (!ask(terminal, barcode, options.timeout, frames)) {
            return kFailed;
        }
        // Shows each answer at once even when the output goes to a pipe, where stdio would hold it
        // back.
        std::fflush(stdout);
    }
    return 0;
}

int listen(const Options& options) {
    SimTerminal terminal;
    terminal.setWeb(options.web);
    if (!connectWithin(terminal, options)) {
        return kFailed;
    }
    // Sent right away instead of after the first keepalive interval, so the server hears from the
    // terminal from the start.
    if (!terminal.send(protocol::kPing)) {
        std::fprintf(stderr, "termsim: connection lost\n");
        return kFailed;
    }
    auto lastSent = Clock::now();
    const auto end = Clock::now() + seconds(options.listenFor);
    std::vector<std::string> frames;
    while (Clock::now() < end) {
        // False has two meanings here: at `end` the listening is simply over and the status is 0,
        // while before it the connection was lost or the web switch refused.
        if (!nextFrame(terminal, frames, end, lastSent)) {
            if (Clock::now() < end && !refused(terminal)) {
                std::fprintf(stderr, "termsim: connection lost\n");
                return kFailed;
            }
            if (Clock::now() < end) {
                return kFailed;
            }
            break;
        }
        for (const std::string& frame : frames) {
            const auto fields = termlink::splitFields(frame);
            if (fields[0] == protocol::kMessage && fields.size() == 4) {
                // Cuts off the frame's kind and the TAB behind it; the remaining three fields are
                // printed with their TABs as they came.
                std::printf("MESSAGE\t%s\n", frame.substr(protocol::kMessage.size() + 1).c_str());
                std::fflush(stdout);
            } else if (fields[0] == protocol::kError) {
                std::fprintf(stderr, "termsim: server said %s\n", frame.c_str());
                return kFailed;
            }
        }
        // Without this nextFrame would return at once with the same frames, and they would be
        // printed again and again.
        frames.clear();
    }
    return 0;
}

int load(const Options& options) {
    std::vector<std::string> barcodes;
    try {
        barcodes = loadBarcodes(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "termsim load: %s\n", error.what());
        return kUnreadableInput;
    }
    return LoadRun(options, std::move(barcodes)).run();
}

int run(const Options& options) {
    if (options.command == "query") {
        return query(options);
    }
    if (options.command == "listen") {
        return listen(options);
    }
    if (options.command == "load") {
        return load(options);
    }
    if (options.command == "hostile") {
        return HostileRun(options).run();
    }
    // Options::parse accepts any word as the command, so a misspelt one is found here.
    std::fprintf(stderr, "termsim: unknown command %s\n", options.command.c_str());
    return kUsage;
}

}  // namespace

}  // namespace consulta::termsim

int main(int argc, char** argv) {
    using namespace consulta::termsim;
    std::string error;
    const auto options = Options::parse(argc, argv, error);
    // Errors and the short synopsis go to stderr, while the help asked for below goes to stdout,
    // so it can be piped.
    if (!options) {
        std::fprintf(stderr, "termsim: %s\n%stermsim --help tells more.\n", error.c_str(),
                     synopsis().c_str());
        return kUsage;
    }
    if (options->help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("termsim %s\n", consulta::common::version::kText);
        return 0;
    }
    return run(*options);
}

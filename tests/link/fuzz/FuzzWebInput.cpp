// Feeds arbitrary bytes, cut at arbitrary places, to what the web port reads: the HTTP request
// head, then (after a switch, and on its own as well) the WebSocket frames of a web terminal.
// Checks what the rest of the server relies on: a refusal has one of its statuses, every
// answer is a whole HTTP response, and every frame let through is bounded and one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/HostNames.h"
#include "http/RequestReader.h"
#include "link/src/Clock.h"
#include "link/src/FrameParser.h"
#include "link/src/Protocol.h"
#include "link/src/web/WebRoutes.h"
#include "link/src/web/WebSocketSession.h"

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The frames a web terminal's bytes make, fed `step` bytes at a time.
void readWebSocket(std::string_view bytes, std::size_t step) {
    // As the server's: its context lent only while a frame is in flight.
    termlink::WebSocketContexts contexts;
    termlink::WebSocketSession session(termlink::WebSocketSession::Role::Server, &contexts);
    termlink::FrameParser parser(termlink::protocol::kMaxTerminalFrame);
    std::vector<std::string> frames;
    std::string output;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const auto input = session.read(bytes.substr(at, step), parser, frames, output);
        if (!input.refusal.empty() || input.ended) {
            break;
        }
    }
    for (const std::string& frame : frames) {
        check(frame.size() <= termlink::protocol::kMaxTerminalFrame);
        check(frame.find('\n') == std::string::npos && frame.find('\r') == std::string::npos);
    }
    // What the session writes back (pongs, closes, an answer) stays small.
    session.write("PONG\n", output);
    check(output.size() <= bytes.size() + 256);
}

void readHttp(std::string_view bytes, std::size_t step) {
    consulta::http::RequestReader request(termlink::webroutes::kRequestLimits);
    std::size_t at = 0;
    for (; at < bytes.size() && request.state() == consulta::http::RequestReader::State::Reading;
         at += step) {
        request.feed(bytes.substr(at, step));
    }
    if (request.state() == consulta::http::RequestReader::State::Refused) {
        const int status = request.status();
        check(status == 400 || status == 414 || status == 431);
        return;
    }
    if (request.state() != consulta::http::RequestReader::State::Complete) {
        return;
    }
    check(request.path().size() <= termlink::webroutes::kRequestLimits.maxTarget);
    consulta::http::HostNames hosts;
    const termlink::webroutes::Answer answer =
        termlink::webroutes::answer(request, hosts, termlink::Clock::TimePoint{});
    check(answer.response.rfind("HTTP/1.1 ", 0) == 0 &&
          answer.response.find("\r\n\r\n") != std::string::npos);
    if (answer.upgraded) {
        std::string rest(request.leftover());
        rest.append(bytes.substr(std::min(at, bytes.size())));
        readWebSocket(rest, step);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks how the stream is cut into reads.
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    readHttp(bytes, step);
    readWebSocket(bytes, step);
    return 0;
}

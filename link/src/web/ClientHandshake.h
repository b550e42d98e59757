// A WebSocket client's opening handshake, for termsim and the tests: the request it sends, and
// the server's answer read by http_parser and checked against the key.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct http_parser;

namespace termlink {

class ClientHandshake {
public:
    enum class State { Reading, Accepted, Refused };

    // `origin` empty: no Origin header, as a tool sends it.
    ClientHandshake(std::string_view host, std::string_view path, std::string_view origin = {});
    ~ClientHandshake();
    ClientHandshake(const ClientHandshake&) = delete;
    ClientHandshake& operator=(const ClientHandshake&) = delete;

    const std::string& request() const { return request_; }
    // Takes the server's bytes: Accepted once a 101 with the right Sec-WebSocket-Accept came
    // (leftover() holds the WebSocket bytes after it), Refused on anything else.
    State feed(std::string_view bytes);
    State state() const { return state_; }
    // The answer's status code (0 before it came), and its status line and body for a
    // refusal ("403 Forbidden: ...").
    int status() const { return status_; }
    std::string refusal() const;
    std::string_view leftover() const { return leftover_; }

private:
    struct Callbacks;

    std::string request_;
    std::string expectedAccept_;
    std::unique_ptr<http_parser> parser_;
    State state_ = State::Reading;
    int status_ = 0;
    std::string reason_;
    std::string field_;
    bool inValue_ = false;
    std::string accept_;
    std::string body_;
    bool headComplete_ = false;
    std::string leftover_;
};

}  // namespace termlink

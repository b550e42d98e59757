// One simulated terminal: a non-blocking TCP connection to the server that speaks the
// terminal protocol's frames, as lines or (a web terminal) as WebSocket text messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/UniqueFd.h"
#include "link/src/FrameParser.h"
#include "link/src/web/ClientHandshake.h"
#include "link/src/web/WebSocketSession.h"

namespace consulta::termsim {

class SimTerminal {
public:
    SimTerminal();
    ~SimTerminal();
    SimTerminal(SimTerminal&&) noexcept;
    SimTerminal& operator=(SimTerminal&&) noexcept;

    // Before startConnect: be a web terminal, which opens the kiosk page's WebSocket first
    // and holds its frames until the server has switched.
    void setWeb(bool web) { web_ = web; }

    // Starts connecting without waiting, from `source` unless it is 0 (any address of this
    // machine may be one, 127.x.y.z included); false (errno saying why) when that fails at once.
    bool startConnect(std::uint32_t host, std::uint16_t port, std::uint32_t source = 0);
    // After the socket turned writable: true when the connection stands, else false with
    // errno saying why.
    bool finishConnect();
    int fd() const { return fd_.get(); }

    // Queues one frame (LF added) and writes what the socket takes; false when the connection broke.
    bool send(std::string_view frame);
    // Queues bytes as they are, frame or not (a web terminal: each line as one message).
    bool sendRaw(std::string_view bytes);
    bool flush();
    bool wantsWrite() const { return !output_.empty(); }
    // Reads what has arrived; false when the server closed or sent something unreadable.
    bool read(std::vector<std::string>& frames);
    // Why a web terminal's switch was refused ("403 Forbidden: ..."); empty when it was not.
    const std::string& refusal() const { return refusal_; }

private:
    bool take(std::string_view bytes, std::vector<std::string>& frames);
    bool takeSwitch(std::string_view bytes, std::vector<std::string>& frames);

    common::UniqueFd fd_;
    termlink::FrameParser parser_;
    std::string output_;
    bool web_ = false;
    std::unique_ptr<termlink::ClientHandshake> handshake_;  // until the switch
    std::unique_ptr<termlink::WebSocketSession> session_;   // after it
    std::vector<std::string> held_;                         // frames sent before it
    std::string refusal_;
};

// "a.b.c.d:port": the address a connection tries, for the messages that name it.
std::string addressText(std::uint32_t host, std::uint16_t port);

}  // namespace consulta::termsim

// The WebSocket side of one web terminal: wslay reads the peer's frames and writes ours, in
// memory only, so the terminal server's own loop keeps every socket. Each text message the
// peer sends is one protocol frame without its line break; each frame we send is one text
// message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/src/FrameParser.h"

struct wslay_event_context;

namespace termlink {

class WebSocketSession {
public:
    struct Input {
        // Why the connection must end now with an ERROR frame; empty when it need not.
        std::string_view refusal;
        // The peer closed, or broke the WebSocket rules and wslay queued its close: nothing
        // more comes, and nothing but what waits in the output can go.
        bool ended = false;
    };

    // The server's side reads masked frames and writes plain ones; a client's (termsim, tests)
    // the other way round.
    enum class Role { Server, Client };

    // Throws std::bad_alloc when wslay cannot make its context.
    explicit WebSocketSession(Role role = Role::Server);
    ~WebSocketSession();
    WebSocketSession(const WebSocketSession&) = delete;
    WebSocketSession& operator=(const WebSocketSession&) = delete;

    // Takes the bytes the socket gave: every complete text message goes through `parser` as
    // one frame into `frames`; what wslay owes the peer (a pong, the close's answer) is
    // appended to `output`.
    Input read(std::string_view bytes, FrameParser& parser, std::vector<std::string>& frames,
               std::string& output);
    // Appends `frame` (one protocol frame, its LF last) as one text message without the LF;
    // false once the close was sent, after which nothing more may go.
    bool write(std::string_view frame, std::string& output);
    // Appends a close frame with `code` and `reason` (at most 123 bytes; cut when longer).
    void close(std::uint16_t code, std::string_view reason, std::string& output);

    // The bytes one frame of `payload` bytes takes on the wire, header included.
    static std::size_t framedSize(std::size_t payload);

private:
    struct Callbacks;
    // Keeps the first reason the connection must end.
    void take(FrameError error);
    void flushInto(std::string& output);

    std::unique_ptr<wslay_event_context, void (*)(wslay_event_context*)> context_;
    // What wslay reads and writes during one call; empty between calls.
    std::string_view input_;
    std::string* output_ = nullptr;
    FrameParser* parser_ = nullptr;
    std::vector<std::string>* frames_ = nullptr;
    std::string_view refusal_;
    // The message being read: whether its frames are text, and its last byte so far.
    bool inText_ = false;
    bool inData_ = false;
    bool frameFinal_ = false;
    char lastByte_ = 0;
};

}  // namespace termlink

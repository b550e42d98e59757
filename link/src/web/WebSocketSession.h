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

class WebSocketSession;

// wslay's contexts (two 4 KiB buffers each) lent to the server's sessions while a frame is in
// flight, so an idle web terminal holds none: one server reads one frame at a time, so a few
// serve them all. Must outlive the sessions it lends to.
class WebSocketContexts {
public:
    WebSocketContexts();
    ~WebSocketContexts();
    WebSocketContexts(const WebSocketContexts&) = delete;
    WebSocketContexts& operator=(const WebSocketContexts&) = delete;

private:
    friend class WebSocketSession;
    struct Lease;
    // A spare one, or nullptr when there is none.
    std::unique_ptr<Lease> take();
    void giveBack(std::unique_ptr<Lease> lease);

    std::vector<std::unique_ptr<Lease>> spare_;
};

class WebSocketSession {
public:
    struct Input {
        // Why the connection must end now with an ERROR frame; empty when it need not.
        std::string_view refusal;
        // The peer closed, or broke the WebSocket rules and its close was queued: nothing
        // more comes, and nothing but what waits in the output can go.
        bool ended = false;
    };

    // The server's side reads masked frames and writes plain ones; a client's (termsim, tests)
    // the other way round.
    enum class Role { Server, Client };

    // A whole message read even after it was refused, so the peer reads the refusal rather
    // than a reset; past this many bytes it is refused at once.
    static constexpr std::size_t kMaxRefusedMessage = 1024 * 1024;

    // With `contexts` (a server's), wslay's context is borrowed only while a frame is in
    // flight; without, the session keeps its own. Throws std::bad_alloc when wslay cannot make
    // one.
    explicit WebSocketSession(Role role = Role::Server, WebSocketContexts* contexts = nullptr);
    ~WebSocketSession();
    WebSocketSession(const WebSocketSession&) = delete;
    WebSocketSession& operator=(const WebSocketSession&) = delete;

    // Takes the bytes the socket gave: every complete text message goes through `parser` as
    // one frame into `frames`; what wslay owes the peer (a pong, the close's answer) is
    // appended to `output`.
    Input read(std::string_view bytes, FrameParser& parser, std::vector<std::string>& frames,
               std::string& output);
    // Appends `frame` (one protocol frame, its LF last) as one text message without the LF;
    // false once the close was sent, after which nothing more may go, or when wslay ran out of
    // memory.
    bool write(std::string_view frame, std::string& output);
    // Appends a ping, which the peer's WebSocket answers by itself: the sign of life a browser
    // gives without its page's help.
    void ping(std::string& output);
    // Appends a close frame with `code` and `reason` (at most 123 bytes; cut when longer).
    void close(std::uint16_t code, std::string_view reason, std::string& output);

    // Within a message or a frame: its bytes are not all here yet.
    bool inMessage() const { return messageOpen_ || fedBytes_ != framedBytes_; }
    // Whether it holds a wslay context now (for the measures of what an idle one costs).
    bool holdsContext() const { return lease_ != nullptr; }

    // The bytes one frame of `payload` bytes takes on the wire, header included.
    static std::size_t framedSize(std::size_t payload);

private:
    struct Callbacks;
    using Lease = WebSocketContexts::Lease;

    // Throws std::bad_alloc when wslay cannot make one.
    static std::unique_ptr<Lease> makeLease(Role role);
    // The context, borrowed if it has none now.
    wslay_event_context* context();
    // Gives the context back when nothing of a frame or message is in it.
    void releaseIfIdle();
    bool idle() const;
    // Keeps the first reason the connection must end.
    void take(FrameError error);
    // False when wslay could not write what is queued (out of memory).
    bool flushInto(std::string& output);
    // What the peer's broken frame gets: our own close with `code`, since wslay's would carry
    // no code.
    void closeBroken(std::uint16_t code, std::string& output);

    Role role_;
    WebSocketContexts* contexts_;
    std::unique_ptr<Lease> lease_;
    // What wslay reads and writes during one call; empty between calls.
    std::string_view input_;
    std::string* output_ = nullptr;
    FrameParser* parser_ = nullptr;
    std::vector<std::string>* frames_ = nullptr;
    std::string_view refusal_;
    std::size_t refusedBytes_ = 0;  // of the refused message, read since
    bool refuseNow_ = false;        // it is longer than worth reading to its end
    bool broken_ = false;           // a frame no WebSocket may send: close 1002
    bool ended_ = false;
    // The bytes given to wslay, and those of the frames it has read whole: equal between
    // frames.
    std::uint64_t fedBytes_ = 0;
    std::uint64_t framedBytes_ = 0;
    std::uint64_t frameSize_ = 0;  // header and payload of the frame being read
    // The message being read: whether one is open, whether its frames are text, and its last
    // byte so far.
    bool messageOpen_ = false;
    bool inText_ = false;
    bool inData_ = false;
    bool frameFinal_ = false;
    char lastByte_ = 0;
};

}  // namespace termlink

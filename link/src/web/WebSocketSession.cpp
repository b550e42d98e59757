#include "link/src/web/WebSocketSession.h"

#include <sys/random.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace termlink {

namespace {

constexpr std::size_t kMaxCloseReason = 123;
constexpr std::size_t kSpareContexts = 4;

}  // namespace

// One wslay context, and the session it reads and writes for now: wslay's user data, so the
// context can change hands between sessions.
struct WebSocketContexts::Lease {
    wslay_event_context_ptr context = nullptr;
    WebSocketSession* session = nullptr;

    Lease() = default;
    ~Lease() { wslay_event_context_free(context); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
};

// wslay calls back into the session its context is lent to.
struct WebSocketSession::Callbacks {
    static WebSocketSession& of(void* user) { return *static_cast<Lease*>(user)->session; }

    static ssize_t receive(wslay_event_context_ptr context, std::uint8_t* buffer, std::size_t length, int,
                           void* user) {
        WebSocketSession& session = of(user);
        if (session.input_.empty()) {
            wslay_event_set_error(context, WSLAY_ERR_WOULDBLOCK);
            return -1;
        }
        const std::size_t take = std::min(length, session.input_.size());
        std::memcpy(buffer, session.input_.data(), take);
        session.input_.remove_prefix(take);
        session.fedBytes_ += take;
        return static_cast<ssize_t>(take);
    }

    static ssize_t send(wslay_event_context_ptr, const std::uint8_t* data, std::size_t length, int,
                        void* user) {
        // The connection's own output buffer takes everything; its limit is checked before a
        // message is queued, and the server's loop writes it to the socket.
        of(user).output_->append(reinterpret_cast<const char*>(data), length);
        return static_cast<ssize_t>(length);
    }

    static int mask(wslay_event_context_ptr, std::uint8_t* buffer, std::size_t length, void*) {
        // Masks need not be secret from the peer, only unpredictable to scripts in between.
        return ::getrandom(buffer, length, 0) == static_cast<ssize_t>(length) ? 0 : -1;
    }

    static void frameStart(wslay_event_context_ptr, const wslay_event_on_frame_recv_start_arg* frame,
                           void* user) {
        WebSocketSession& session = of(user);
        // wslay takes only the shortest form of a length, so the header's size follows from it.
        const std::uint64_t length = frame->payload_length;
        const std::uint64_t extended = length < 126 ? 0 : length <= 0xFFFF ? 2 : 8;
        session.frameSize_ = 2 + extended + (session.role_ == Role::Server ? 4 : 0) + length;
        session.frameFinal_ = frame->fin != 0;
        if (frame->opcode == WSLAY_CONNECTION_CLOSE && length == 1) {
            session.broken_ = true;  // a code is two bytes: one is no close wslay would refuse
        }
        if (frame->opcode == WSLAY_TEXT_FRAME || frame->opcode == WSLAY_BINARY_FRAME) {
            session.inData_ = true;
            session.messageOpen_ = true;
            session.inText_ = frame->opcode == WSLAY_TEXT_FRAME;
            session.lastByte_ = 0;
            if (!session.inText_ && session.refusal_.empty()) {
                session.refusal_ = "binary message";
            }
        } else if (frame->opcode == WSLAY_CONTINUATION_FRAME) {
            session.inData_ = true;
        } else {
            session.inData_ = false;  // a control frame between fragments: wslay answers it
        }
        if (session.inData_ && !session.refusal_.empty() &&
            session.refusedBytes_ + length > kMaxRefusedMessage) {
            session.refuseNow_ = true;
        }
    }

    static void frameChunk(wslay_event_context_ptr, const wslay_event_on_frame_recv_chunk_arg* chunk,
                           void* user) {
        WebSocketSession& session = of(user);
        if (!session.inData_ || chunk->data_length == 0) {
            return;
        }
        if (!session.refusal_.empty()) {
            session.refusedBytes_ += chunk->data_length;
            return;
        }
        if (!session.inText_) {
            return;
        }
        const std::string_view bytes(reinterpret_cast<const char*>(chunk->data), chunk->data_length);
        // A line break would end the frame early over the parser's line framing.
        if (bytes.find('\n') != std::string_view::npos) {
            session.refusal_ = describe(FrameError::ControlCharacter);
            return;
        }
        session.lastByte_ = bytes.back();
        session.take(session.parser_->feed(bytes, *session.frames_));
    }

    static void frameEnd(wslay_event_context_ptr, void* user) {
        WebSocketSession& session = of(user);
        session.framedBytes_ += session.frameSize_;
        session.frameSize_ = 0;
        if (!session.inData_ || !session.frameFinal_) {
            return;
        }
        session.inData_ = false;
        session.messageOpen_ = false;
        if (!session.inText_ || !session.refusal_.empty()) {
            return;
        }
        // The parser would take a CR before the LF it is given as CR LF; in a message it is
        // a control character like any other.
        if (session.lastByte_ == '\r') {
            session.refusal_ = describe(FrameError::ControlCharacter);
            return;
        }
        session.take(session.parser_->feed("\n", *session.frames_));
    }
};

std::unique_ptr<WebSocketSession::Lease> WebSocketSession::makeLease(Role role) {
    wslay_event_callbacks callbacks{};
    callbacks.recv_callback = Callbacks::receive;
    callbacks.send_callback = Callbacks::send;
    callbacks.on_frame_recv_start_callback = Callbacks::frameStart;
    callbacks.on_frame_recv_chunk_callback = Callbacks::frameChunk;
    callbacks.on_frame_recv_end_callback = Callbacks::frameEnd;
    callbacks.genmask_callback = Callbacks::mask;
    auto lease = std::make_unique<Lease>();
    const int made = role == Role::Server
                         ? wslay_event_context_server_init(&lease->context, &callbacks, lease.get())
                         : wslay_event_context_client_init(&lease->context, &callbacks, lease.get());
    if (made != 0) {
        throw std::bad_alloc();
    }
    // Messages go straight to the frame parser, which holds at most one frame's bytes: a
    // peer that sends a long message costs no more than one that sends a long line.
    wslay_event_config_set_no_buffering(lease->context, 1);
    return lease;
}

WebSocketContexts::WebSocketContexts() = default;
WebSocketContexts::~WebSocketContexts() = default;

std::unique_ptr<WebSocketContexts::Lease> WebSocketContexts::take() {
    if (spare_.empty()) {
        return nullptr;
    }
    std::unique_ptr<Lease> lease = std::move(spare_.back());
    spare_.pop_back();
    return lease;
}

void WebSocketContexts::giveBack(std::unique_ptr<Lease> lease) {
    // Given back only between frames and messages, where wslay's state is that of a new one.
    lease->session = nullptr;
    if (spare_.size() < kSpareContexts) {
        spare_.push_back(std::move(lease));
    }
}

WebSocketSession::WebSocketSession(Role role, WebSocketContexts* contexts)
    : role_(role), contexts_(role == Role::Server ? contexts : nullptr) {
    if (contexts_ == nullptr) {
        lease_ = makeLease(role);
        lease_->session = this;
    }
}

WebSocketSession::~WebSocketSession() {
    if (contexts_ != nullptr && lease_ != nullptr && idle()) {
        contexts_->giveBack(std::move(lease_));
    }
}

wslay_event_context* WebSocketSession::context() {
    if (lease_ == nullptr) {
        lease_ = contexts_->take();
        if (lease_ == nullptr) {
            lease_ = makeLease(role_);
        }
        lease_->session = this;
    }
    return lease_->context;
}

bool WebSocketSession::idle() const {
    wslay_event_context* const context = lease_->context;
    return !inMessage() && refusal_.empty() && !broken_ && !ended_ &&
           wslay_event_get_read_enabled(context) != 0 && wslay_event_get_write_enabled(context) != 0 &&
           wslay_event_get_close_sent(context) == 0 && wslay_event_get_close_received(context) == 0 &&
           wslay_event_get_queued_msg_count(context) == 0 && wslay_event_want_write(context) == 0;
}

void WebSocketSession::releaseIfIdle() {
    if (contexts_ != nullptr && lease_ != nullptr && idle()) {
        contexts_->giveBack(std::move(lease_));
        fedBytes_ = framedBytes_ = 0;
    }
}

void WebSocketSession::take(FrameError error) {
    if (error != FrameError::None && refusal_.empty()) {
        refusal_ = describe(error);
    }
}

WebSocketSession::Input WebSocketSession::read(std::string_view bytes, FrameParser& parser,
                                               std::vector<std::string>& frames, std::string& output) {
    wslay_event_context* const session = context();
    input_ = bytes;
    parser_ = &parser;
    frames_ = &frames;
    output_ = &output;
    const int result = wslay_event_recv(session);
    input_ = {};
    parser_ = nullptr;
    frames_ = nullptr;
    Input input;
    if (!refusal_.empty() && (!messageOpen_ || refuseNow_)) {
        input.refusal = refusal_;
    }
    if (result == WSLAY_ERR_CALLBACK_FAILURE || broken_) {
        // A frame no WebSocket may send (a fragmented ping, a length not in its shortest form
        // or past 63 bits, a one-byte close): wslay's close would carry no code.
        closeBroken(1002, output);
    } else if (result != 0) {
        closeBroken(1011, output);  // out of memory
    } else if (!flushInto(output)) {
        ended_ = true;
    }
    ended_ = ended_ || wslay_event_get_read_enabled(session) == 0;
    input.ended = ended_;
    releaseIfIdle();
    output_ = nullptr;
    return input;
}

void WebSocketSession::closeBroken(std::uint16_t code, std::string& output) {
    ended_ = true;
    if (role_ == Role::Client) {
        (void)flushInto(output);  // a client's close is masked: wslay's, with or without its code
        return;
    }
    const char frame[] = {'\x88', '\x02', static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    output.append(frame, sizeof frame);
}

bool WebSocketSession::write(std::string_view frame, std::string& output) {
    if (ended_) {
        return false;
    }
    if (!frame.empty() && frame.back() == '\n') {
        frame.remove_suffix(1);
    }
    wslay_event_msg message{};
    message.opcode = WSLAY_TEXT_FRAME;
    message.msg = reinterpret_cast<const std::uint8_t*>(frame.data());
    message.msg_length = frame.size();
    if (wslay_event_queue_msg(context(), &message) != 0 || !flushInto(output)) {
        return false;
    }
    releaseIfIdle();
    return true;
}

void WebSocketSession::ping(std::string& output) {
    if (ended_) {
        return;
    }
    wslay_event_msg message{};
    message.opcode = WSLAY_PING;
    // Refused only once a close was queued or memory ran out: the link ends either way, and its
    // silence ends it here too.
    if (wslay_event_queue_msg(context(), &message) == 0) {
        (void)flushInto(output);
    }
    releaseIfIdle();
}

void WebSocketSession::close(std::uint16_t code, std::string_view reason, std::string& output) {
    if (ended_ && broken_) {
        return;  // its close went already
    }
    reason = reason.substr(0, kMaxCloseReason);
    // Refused only when a close was queued already, which is all this asks for; a failed
    // write leaves the connection to end without it, as it does right after.
    (void)wslay_event_queue_close(context(), code, reinterpret_cast<const std::uint8_t*>(reason.data()),
                                  reason.size());
    (void)flushInto(output);
}

bool WebSocketSession::flushInto(std::string& output) {
    output_ = &output;
    // The send callback takes every byte, so this writes all that is queued, unless wslay
    // cannot make a frame (out of memory), which loses it.
    const int sent = wslay_event_send(context());
    output_ = nullptr;
    return sent == 0;
}

std::size_t WebSocketSession::framedSize(std::size_t payload) {
    const std::size_t header = payload < 126 ? 2 : payload <= 0xFFFF ? 4 : 10;
    return header + payload;
}

}  // namespace termlink

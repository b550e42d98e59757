#include "link/src/web/WebSocketSession.h"

#include <sys/random.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace termlink {

namespace {

constexpr std::size_t kMaxCloseReason = 123;

}  // namespace

// wslay calls back into the session it was made for, with the session as its user data.
struct WebSocketSession::Callbacks {
    static WebSocketSession& of(void* user) { return *static_cast<WebSocketSession*>(user); }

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
        session.frameFinal_ = frame->fin != 0;
        if (frame->opcode == WSLAY_TEXT_FRAME || frame->opcode == WSLAY_BINARY_FRAME) {
            session.inData_ = true;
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
    }

    static void frameChunk(wslay_event_context_ptr, const wslay_event_on_frame_recv_chunk_arg* chunk,
                           void* user) {
        WebSocketSession& session = of(user);
        if (!session.inData_ || !session.inText_ || !session.refusal_.empty() || chunk->data_length == 0) {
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
        if (!session.inData_ || !session.frameFinal_) {
            return;
        }
        session.inData_ = false;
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

void WebSocketSession::take(FrameError error) {
    if (error != FrameError::None && refusal_.empty()) {
        refusal_ = describe(error);
    }
}

WebSocketSession::WebSocketSession(Role role) : context_(nullptr, wslay_event_context_free) {
    wslay_event_callbacks callbacks{};
    callbacks.recv_callback = Callbacks::receive;
    callbacks.send_callback = Callbacks::send;
    callbacks.on_frame_recv_start_callback = Callbacks::frameStart;
    callbacks.on_frame_recv_chunk_callback = Callbacks::frameChunk;
    callbacks.on_frame_recv_end_callback = Callbacks::frameEnd;
    callbacks.genmask_callback = Callbacks::mask;
    wslay_event_context_ptr context = nullptr;
    const int made = role == Role::Server ? wslay_event_context_server_init(&context, &callbacks, this)
                                          : wslay_event_context_client_init(&context, &callbacks, this);
    if (made != 0) {
        throw std::bad_alloc();
    }
    context_.reset(context);
    // Messages go straight to the frame parser, which holds at most one frame's bytes: a
    // peer that sends a long message costs no more than one that sends a long line.
    wslay_event_config_set_no_buffering(context, 1);
}

WebSocketSession::~WebSocketSession() = default;

WebSocketSession::Input WebSocketSession::read(std::string_view bytes, FrameParser& parser,
                                               std::vector<std::string>& frames, std::string& output) {
    input_ = bytes;
    parser_ = &parser;
    frames_ = &frames;
    output_ = &output;
    const int result = wslay_event_recv(context_.get());
    Input input;
    input.refusal = refusal_;
    input.ended = result != 0 || wslay_event_get_read_enabled(context_.get()) == 0;
    flushInto(output);
    input_ = {};
    parser_ = nullptr;
    frames_ = nullptr;
    return input;
}

bool WebSocketSession::write(std::string_view frame, std::string& output) {
    if (!frame.empty() && frame.back() == '\n') {
        frame.remove_suffix(1);
    }
    wslay_event_msg message{};
    message.opcode = WSLAY_TEXT_FRAME;
    message.msg = reinterpret_cast<const std::uint8_t*>(frame.data());
    message.msg_length = frame.size();
    if (wslay_event_queue_msg(context_.get(), &message) != 0) {
        return false;
    }
    flushInto(output);
    return true;
}

void WebSocketSession::close(std::uint16_t code, std::string_view reason, std::string& output) {
    reason = reason.substr(0, kMaxCloseReason);
    // Refused only when a close was queued already, which is all this asks for.
    (void)wslay_event_queue_close(context_.get(), code, reinterpret_cast<const std::uint8_t*>(reason.data()),
                                  reason.size());
    flushInto(output);
}

void WebSocketSession::flushInto(std::string& output) {
    output_ = &output;
    // The send callback takes every byte, so this writes all that is queued.
    (void)wslay_event_send(context_.get());
    output_ = nullptr;
}

std::size_t WebSocketSession::framedSize(std::size_t payload) {
    const std::size_t header = payload < 126 ? 2 : payload <= 0xFFFF ? 4 : 10;
    return header + payload;
}

}  // namespace termlink

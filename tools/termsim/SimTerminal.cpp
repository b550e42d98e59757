/*
 * Drives one client connection without ever blocking: the owner polls the descriptor and calls in
 * when it is ready. Outgoing bytes gather in output_ and flush writes what the socket takes, while
 * read drains the socket and passes the bytes to the current stage. A plain terminal feeds them to
 * the frame parser at once. A web terminal first has a handshake_, during which frames wait in
 * held_, and then a session_ that wraps and unwraps messages. At most one of the two is set, and
 * that choice steers both sending and reading.
 */
#include "tools/termsim/SimTerminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "link/src/Protocol.h"

namespace consulta::termsim {

SimTerminal::SimTerminal() : parser_(termlink::protocol::kMaxServerFrame) {}

SimTerminal::~SimTerminal() = default;
SimTerminal::SimTerminal(SimTerminal&&) noexcept = default;
SimTerminal& SimTerminal::operator=(SimTerminal&&) noexcept = default;

bool SimTerminal::startConnect(std::uint32_t host, std::uint16_t port, std::uint32_t source) {
    // Everything from an earlier connection is cleared with the new socket, so a terminal can
    // connect again; web_ keeps its value.
    fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    output_.clear();
    parser_ = termlink::FrameParser(termlink::protocol::kMaxServerFrame);
    held_.clear();
    refusal_.clear();
    session_.reset();
    handshake_.reset();
    if (web_) {
        handshake_ = std::make_unique<termlink::ClientHandshake>(addressText(host, port), "/terminal");
        output_ = handshake_->request();  // goes as soon as the connection stands
    }
    if (!fd_.valid()) {
        return false;
    }
    if (source != 0) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source);
        // The port stays 0, so the system picks a free one on that address.
        if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
            return false;
        }
    }
    // Without it a query may wait for Nagle's delay: slower figures, still right answers.
    const int on = 1;
    (void)::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host);
    // EINPROGRESS is the normal outcome for a non-blocking socket; the result comes later through
    // finishConnect.
    return ::connect(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
           errno == EINPROGRESS;
}

bool SimTerminal::finishConnect() {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so the result can be fetched once; it is put into errno for
    // the caller's message.
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return false;
    }
    errno = error;
    return error == 0;
}

bool SimTerminal::send(std::string_view frame) {
    // The frame must wait for the switch, but flush still pushes out what is left of the handshake
    // request.
    if (handshake_ != nullptr) {
        held_.emplace_back(frame);
        return flush();
    }
    if (session_ != nullptr) {
        return session_->write(frame, output_) && flush();
    }
    output_ += frame;
    output_ += '\n';
    return flush();
}

bool SimTerminal::sendRaw(std::string_view bytes) {
    if (!web_) {
        output_ += bytes;
        return flush();
    }
    // A web terminal has no bytes between its messages: each line goes as one, whatever it holds.
    while (!bytes.empty()) {
        // "A\nB" goes as the messages "A" and "B". When no LF is left, npos makes substr take the
        // rest.
        const std::size_t lf = bytes.find('\n');
        if (!send(bytes.substr(0, lf))) {
            return false;
        }
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    }
    return true;
}

bool SimTerminal::flush() {
    while (!output_.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would end the program.
        const ssize_t sent = ::send(fd_.get(), output_.data(), output_.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            output_.erase(0, static_cast<std::size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // True means the connection still stands, not that all is written: wantsWrite tells
            // whether to poll for POLLOUT.
            return true;
        } else {
            return false;
        }
    }
    return true;
}

bool SimTerminal::read(std::vector<std::string>& frames) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(fd_.get(), buffer, sizeof buffer, 0);
        if (got > 0) {
            if (!take(std::string_view(buffer, static_cast<std::size_t>(got)), frames)) {
                return false;
            }
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Frames completed before the close stay in `frames`, so a caller can still use them after
        // false.
        return false;
    }
}

bool SimTerminal::take(std::string_view bytes, std::vector<std::string>& frames) {
    if (handshake_ != nullptr) {
        return takeSwitch(bytes, frames);
    }
    if (session_ != nullptr) {
        const auto input = session_->read(bytes, parser_, frames, output_);
        // The session may add bytes of its own to output_ while reading, so they are flushed here.
        return input.refusal.empty() && !input.ended && flush();
    }
    return parser_.feed(bytes, frames) == termlink::FrameError::None;
}

bool SimTerminal::takeSwitch(std::string_view bytes, std::vector<std::string>& frames) {
    switch (handshake_->feed(bytes)) {
        case termlink::ClientHandshake::State::Reading:
            return true;
        case termlink::ClientHandshake::State::Refused:
            refusal_ = handshake_->refusal();
            return false;
        case termlink::ClientHandshake::State::Accepted:
            break;
    }
    // Copied before the reset, which destroys the handshake that held these bytes.
    const std::string leftover(handshake_->leftover());
    handshake_.reset();
    session_ = std::make_unique<termlink::WebSocketSession>(termlink::WebSocketSession::Role::Client);
    // The session must be in place by now, or send would put each frame back into held_.
    for (const std::string& frame : std::exchange(held_, {})) {
        if (!send(frame)) {
            return false;
        }
    }
    // Bytes that arrived behind the server's reply already belong to the session, and no later
    // poll would announce them.
    return leftover.empty() || take(leftover, frames);
}

std::string addressText(std::uint32_t host, std::uint16_t port) {
    in_addr address{};
    address.s_addr = htonl(host);
    char text[INET_ADDRSTRLEN] = {};
    // Cannot fail: the buffer fits every IPv4 address.
    (void)inet_ntop(AF_INET, &address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
}

}  // namespace consulta::termsim

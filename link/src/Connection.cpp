#include "link/src/Connection.h"

#include <sys/socket.h>

#include <cerrno>

namespace termlink {

Connection::Connection(consulta::common::UniqueFd fd, std::uint16_t id, std::uint32_t ip, TimePoint now,
                       std::size_t maxFrame)
    : fd_(std::move(fd)),
      id_(id),
      ip_(ip),
      parser_(maxFrame),
      connectedAt_(now),
      lastFrameAt_(now),
      lastWriteAt_(now),
      lastHeardAt_(now),
      lastPingAt_(now) {}

Connection::Connection(consulta::common::UniqueFd fd, std::uint16_t id, std::uint32_t ip, TimePoint now,
                       std::size_t maxFrame, std::unique_ptr<WebSocketSession> web)
    : Connection(std::move(fd), id, ip, now, maxFrame) {
    web_ = std::move(web);
}

Connection::Intake Connection::take(std::string_view bytes, std::vector<std::string>& frames) {
    if (web_ == nullptr) {
        const FrameError error = parser_.feed(bytes, frames);
        return {error == FrameError::None ? std::string_view() : describe(error), false};
    }
    const WebSocketSession::Input input = web_->read(bytes, parser_, frames, output_);
    return {input.refusal, input.ended};
}

void Connection::queueRaw(std::string_view bytes, TimePoint now) {
    if (output_.empty()) {
        lastWriteAt_ = now;
    }
    output_ += bytes;
}

void Connection::queueEnd(std::string_view reason) {
    if (web_ != nullptr) {
        // 1008: the peer broke our rules, which the ERROR before it names.
        web_->close(1008, reason, output_);
    }
}

bool Connection::queue(std::string_view frame, std::size_t maxBytes, TimePoint now) {
    const std::size_t size = web_ != nullptr ? WebSocketSession::framedSize(frame.size()) : frame.size();
    if (output_.size() + size > maxBytes) {
        return false;
    }
    if (output_.empty()) {
        // The stall timeout runs from the moment there is something to take.
        lastWriteAt_ = now;
    }
    if (web_ != nullptr) {
        return web_->write(frame, output_);
    }
    output_ += frame;
    return true;
}

void Connection::queuePing(TimePoint now) {
    if (web_ == nullptr) {
        return;
    }
    if (output_.empty()) {
        lastWriteAt_ = now;
    }
    lastPingAt_ = now;
    web_->ping(output_);
}

Connection::Flush Connection::flush(TimePoint now) {
    while (!output_.empty()) {
        // MSG_NOSIGNAL: a terminal that has gone must not raise SIGPIPE in the caller's process.
        const ssize_t sent = ::send(fd_.get(), output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            output_.erase(0, static_cast<std::size_t>(sent));
            lastWriteAt_ = now;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Flush::Pending;
        } else {
            return Flush::Failed;
        }
    }
    if (output_.capacity() > 4096) {
        // A burst is over; don't keep its buffer for the hours a terminal may stay idle.
        std::string().swap(output_);
    }
    return Flush::Done;
}

void Connection::resetOnClose() {
    const linger reset{1, 0};
    // Refused, the close is an orderly one: the kernel keeps the bytes a little longer.
    (void)::setsockopt(fd_.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

void Connection::noteRead(TimePoint now) {
    // A web message not yet whole is a frame begun, whether or not its bytes reach the parser.
    if (!parser_.hasPartial() && (web_ == nullptr || !web_->inMessage())) {
        partialSince_.reset();
    } else if (!partialSince_) {
        partialSince_ = now;
    }
}

void Connection::noteFrame(TimePoint now) {
    hadFrame_ = true;
    lastFrameAt_ = now;
    // A new partial frame after this one starts its own clock.
    partialSince_.reset();
}

}  // namespace termlink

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
      lastWriteAt_(now) {}

bool Connection::queue(std::string_view frame, std::size_t maxBytes, TimePoint now) {
    if (output_.size() + frame.size() > maxBytes) {
        return false;
    }
    if (output_.empty()) {
        // The stall timeout runs from the moment there is something to take.
        lastWriteAt_ = now;
    }
    output_ += frame;
    return true;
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
    if (!parser_.hasPartial()) {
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

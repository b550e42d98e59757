// One connected terminal: its socket, its partly read frame, its unsent output and the times
// the server's timeouts are measured from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/UniqueFd.h"
#include "link/src/Clock.h"
#include "link/src/FrameParser.h"
#include "link/src/web/WebSocketSession.h"

namespace termlink {

class Connection {
public:
    using TimePoint = Clock::TimePoint;
    enum class Flush { Done, Pending, Failed };

    Connection(consulta::common::UniqueFd fd, std::uint16_t id, std::uint32_t ip, TimePoint now,
               std::size_t maxFrame);
    // A web terminal: the same frames, each one WebSocket text message.
    Connection(consulta::common::UniqueFd fd, std::uint16_t id, std::uint32_t ip, TimePoint now,
               std::size_t maxFrame, std::unique_ptr<WebSocketSession> web);

    // What one read brought: the frames go to `frames`; `refusal` says why the connection
    // must end with an ERROR (empty when it need not); `ended` that its WebSocket closed.
    struct Intake {
        std::string_view refusal;
        bool ended = false;
    };
    Intake take(std::string_view bytes, std::vector<std::string>& frames);
    bool isWeb() const { return web_ != nullptr; }
    // Queues raw bytes past every limit (the web terminal's switch to WebSocket).
    void queueRaw(std::string_view bytes, TimePoint now);
    // After the last frame: a web terminal's close; nothing for a TCP one, whose close says it.
    void queueEnd(std::string_view reason);

    int fd() const { return fd_.get(); }
    std::uint16_t id() const { return id_; }
    std::uint32_t ip() const { return ip_; }
    FrameParser& parser() { return parser_; }

    // Appends a frame; false (and nothing appended) when the output would pass maxBytes, or
    // when a web terminal's WebSocket takes no more (its close went, or it ran out of memory).
    bool queue(std::string_view frame, std::size_t maxBytes, TimePoint now);
    // A web terminal's ping, past every limit (two bytes); nothing for a TCP one.
    void queuePing(TimePoint now);
    // Writes what the socket takes now, without waiting.
    Flush flush(TimePoint now);
    bool hasOutput() const { return !output_.empty(); }

    // The server's bookkeeping around reads and frames.
    void noteRead(TimePoint now);
    void noteFrame(TimePoint now);
    // Any bytes at all came: the peer is there.
    void noteHeard(TimePoint now) { lastHeardAt_ = now; }
    TimePoint lastHeardAt() const { return lastHeardAt_; }
    TimePoint lastPingAt() const { return lastPingAt_; }
    bool hadFrame() const { return hadFrame_; }
    TimePoint connectedAt() const { return connectedAt_; }
    TimePoint lastFrameAt() const { return lastFrameAt_; }
    std::optional<TimePoint> partialSince() const { return partialSince_; }
    TimePoint lastWriteAt() const { return lastWriteAt_; }

    // Makes the close a reset, which frees at once what the kernel still holds for the peer;
    // for peers that do not read, whose unsent bytes would otherwise linger after the close.
    void resetOnClose();

    std::size_t queued = 0;     // barcodes of this terminal waiting for the caller
    std::string lastDelivered;  // the last barcode handed to the caller, for the answer
    std::uint32_t watched = 0;  // the epoll events registered for it
    bool readEnded = false;     // the peer ended its sending side; answers may still go out
    bool closing = false;       // close at the end of the current event

private:
    consulta::common::UniqueFd fd_;
    std::uint16_t id_;
    std::uint32_t ip_;
    FrameParser parser_;
    std::unique_ptr<WebSocketSession> web_;
    std::string output_;
    TimePoint connectedAt_;
    TimePoint lastFrameAt_;
    std::optional<TimePoint> partialSince_;
    TimePoint lastWriteAt_;
    TimePoint lastHeardAt_;
    TimePoint lastPingAt_;
    bool hadFrame_ = false;
};

}  // namespace termlink

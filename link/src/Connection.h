// One connected terminal: its socket, its partly read frame, its unsent output and the times
// the server's timeouts are measured from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"
#include "link/src/Clock.h"
#include "link/src/FrameParser.h"

namespace termlink {

class Connection {
public:
    using TimePoint = Clock::TimePoint;
    enum class Flush { Done, Pending, Failed };

    Connection(consulta::common::UniqueFd fd, std::uint16_t id, std::uint32_t ip, TimePoint now,
               std::size_t maxFrame);

    int fd() const { return fd_.get(); }
    std::uint16_t id() const { return id_; }
    std::uint32_t ip() const { return ip_; }
    FrameParser& parser() { return parser_; }

    // Appends a frame; false (and nothing appended) when the output would pass maxBytes.
    bool queue(std::string_view frame, std::size_t maxBytes, TimePoint now);
    // Writes what the socket takes now, without waiting.
    Flush flush(TimePoint now);
    bool hasOutput() const { return !output_.empty(); }

    // The server's bookkeeping around reads and frames.
    void noteRead(TimePoint now);
    void noteFrame(TimePoint now);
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
    std::string output_;
    TimePoint connectedAt_;
    TimePoint lastFrameAt_;
    std::optional<TimePoint> partialSince_;
    TimePoint lastWriteAt_;
    bool hadFrame_ = false;
};

}  // namespace termlink

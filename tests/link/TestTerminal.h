// A terminal for tests: a plain loopback TCP client with bounded waits, so a fault in the
// server fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace consulta::testing {

class TestTerminal {
public:
    // Connects to 127.0.0.1:port. receiveBuffer > 0 shrinks the socket's receive buffer first;
    // source, when not 0, is the address it connects from (host byte order; any 127.x.y.z
    // reaches the server on Linux), so a test can play several hosts.
    explicit TestTerminal(std::uint16_t port, int receiveBuffer = 0, std::uint32_t source = 0);

    bool connected() const { return connected_; }
    void send(std::string_view bytes);
    // The next frame without its LF; nothing on timeout or when the server closed.
    std::optional<std::string> readFrame(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Reads until the server closes; true when it did within the timeout. Frames read on the
    // way are kept in `seen` (one per line).
    bool waitClosed(std::chrono::milliseconds timeout, std::string* seen = nullptr);
    void close() { fd_.reset(); }
    // Ends the sending side only, as `nc` does at the end of its input; reading goes on.
    void shutdownSending();
    // Closes with a reset rather than an orderly end, as a terminal that loses power mid-stream.
    void reset();
    int fd() const { return fd_.get(); }

private:
    common::UniqueFd fd_;
    bool connected_ = false;
    bool eof_ = false;
    std::string buffered_;
};

// The second and third hosts of the tests, on loopback.
inline constexpr std::uint32_t kSecondHost = 0x7F000002u;  // 127.0.0.2
inline constexpr std::uint32_t kThirdHost = 0x7F000003u;   // 127.0.0.3

// A port on 127.0.0.1 that was free a moment ago: one nothing listens on, for a client that
// must find none (a server the test starts takes port 0 and says which it took).
std::uint16_t freePort();

// Runs `pump` until `done` holds or the timeout passes; true when it holds.
bool pumpUntil(const std::function<void()>& pump, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(2));

// Sends a PING and runs `pump` until its PONG comes back, which proves the server has read
// everything the terminal sent before it; a test failure when it does not come.
void fence(TestTerminal& terminal, const std::function<void()>& pump);

}  // namespace consulta::testing

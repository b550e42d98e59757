// The web port: its listener and the HTTP connections on it that are not terminals (yet).
// Each reads one request head and gets the kiosk page, a refusal, or the WebSocket upgrade,
// which hands its socket to the terminal server. Runs on the server's own epoll, in its pump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/UniqueFd.h"
#include "http/HostNames.h"
#include "link/src/Clock.h"
#include "link/src/ServerConfig.h"

struct epoll_event;

namespace termlink {

class WebGate {
public:
    struct Upgraded {
        consulta::common::UniqueFd socket;
        std::uint32_t address = 0;  // host byte order
        std::string response;       // the switch to WebSocket, still to be written
        std::string leftover;       // WebSocket bytes that came with the request
    };

    // HTTP connections waiting for their request or taking their answer: a page load takes
    // one for a moment, so a few per address is plenty, and a slow peer holds only its own.
    // Past an address's share a new one from it is refused with 503; when all are taken, the
    // oldest of the address holding the most gives way (503) to the newcomer once it has been
    // open a second, so hosts that hold many cannot keep another's page load or reconnect
    // waiting, and a burst of page loads waits in the backlog. The server keeps
    // descriptors for all of them beside its terminals', so a full server still answers a web
    // terminal with its ERROR.
    static constexpr std::size_t kMaxExchanges = 64;
    static constexpr std::size_t kMaxExchangesPerAddress = 8;
    static constexpr std::size_t kMaxExchangesPerLoopbackAddress = 64;  // load tests
    // (and never more than the connections the address may hold)

    WebGate();
    ~WebGate();
    WebGate(const WebGate&) = delete;
    WebGate& operator=(const WebGate&) = delete;

    // Listens on the configured address and web port, watched by `epoll`. Empty when it
    // does; else what failed (sockets::Listener::failure).
    std::string start(const ServerConfig& config, int epoll);
    void stop();
    std::uint16_t port() const { return port_; }

    // Whether an epoll event's tag is the gate's (its listener or one of its connections).
    static bool owns(std::uint64_t tag);
    // Handles one of its events; upgrades go to `upgraded`.
    void handle(const epoll_event& event, Clock::TimePoint now, std::vector<Upgraded>& upgraded);
    // Ends the connections whose request or answer is overdue.
    void sweep(Clock::TimePoint now);

private:
    struct Exchange;

    void acceptReady(Clock::TimePoint now, std::vector<Upgraded>& upgraded);
    bool addressHasRoom(std::uint32_t address) const;
    // Ends the oldest exchange of the address that holds the most, with its 503, among those
    // whose oldest has been open a while; false when there is none.
    bool makeRoom(Clock::TimePoint now);
    void readReady(std::uint64_t tag, Exchange& exchange, Clock::TimePoint now,
                   std::vector<Upgraded>& upgraded);
    void answer(std::uint64_t tag, Exchange& exchange, std::string response, Clock::TimePoint now);
    void writeReady(std::uint64_t tag, Exchange& exchange, Clock::TimePoint now);
    void finish(std::uint64_t tag);
    void refuse(std::uint64_t tag, int status, std::string_view why = {});

    ServerConfig config_;
    consulta::http::HostNames hosts_;
    int epoll_ = -1;
    consulta::common::UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::uint64_t lastTag_ = 0;
    std::unordered_map<std::uint64_t, std::unique_ptr<Exchange>> exchanges_;
};

}  // namespace termlink

// Where the terminal server listens and the limits it holds every connection to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/src/Protocol.h"

namespace termlink {

// The environment variables that say where the server listens and how many connections one
// host may hold.
inline constexpr const char* kPortVariable = "TERMLINK_PORT";
inline constexpr const char* kBindVariable = "TERMLINK_BIND";
inline constexpr const char* kMaxPerAddressVariable = "TERMLINK_MAX_PER_ADDRESS";
inline constexpr const char* kWebPortVariable = "TERMLINK_WEB_PORT";
// Names the shop gives this machine beside its own (comma-separated), which a browser's Host
// header may carry: a name in the shop's DNS, say.
inline constexpr const char* kWebHostsVariable = "TERMLINK_WEB_HOSTS";

// A port as people write it: decimal digits only, 1 to 65535. Nothing otherwise.
std::optional<std::uint16_t> parsePort(std::string_view text);

struct ServerConfig {
    std::uint32_t bindAddress = 0;                // IPv4, host byte order; 0 = every interface
    std::uint16_t port = protocol::kDefaultPort;  // 0 = any free port (see TerminalServer::port)
    // The kiosk page and its web terminals, on the same address: none unless set (so a server a
    // test builds opens no second port); 0 = any free port (see TerminalServer::webPort).
    std::optional<std::uint16_t> webPort;
    // Names of this machine beside its addresses, localhost and its host name.
    std::vector<std::string> webHostNames;

    std::size_t maxTerminals = 1024;
    // Connections one source address may hold: a host of the shop's network, and this machine
    // itself (127.0.0.0/8), which runs the load tests of a whole table of terminals.
    std::size_t maxPerAddress = 32;
    std::size_t maxPerLoopbackAddress = 1024;
    // Descriptors left to the rest of the process (its window toolkit, boxes, the product
    // file's save) beyond those it holds when the server starts: terminals get what remains of
    // the open-file limit.
    std::size_t descriptorReserve = 64;
    std::size_t maxQueuedPerTerminal = 4;        // barcodes waiting for the caller, per terminal
    std::size_t maxOutputBytes = 64 * 1024;      // unsent bytes per terminal before it is dropped
    int sendBufferBytes = 16 * 1024;             // the kernel's send buffer per terminal (it doubles it)
    std::chrono::seconds firstFrameTimeout{10};  // connect to first complete frame
    std::chrono::seconds frameTimeout{10};       // first byte of a frame to its LF
    std::chrono::seconds idleTimeout{90};        // between complete frames: three missed keepalives
    std::chrono::seconds writeStallTimeout{30};  // pending output without any byte taken
    // A web terminal is pinged this often, and closed when it sent nothing (not even the pong
    // its browser answers by itself) for two of them: a link cut without a reset.
    std::chrono::seconds webPingInterval{10};

    // How many connections `address` (host byte order) may hold.
    std::size_t connectionsAllowedFrom(std::uint32_t address) const;
    // 127.0.0.0/8, host byte order.
    static bool isLoopback(std::uint32_t address);

    // The defaults with TERMLINK_PORT (1-65535, or 0 for a free one the system picks: tests
    // run many servers side by side), TERMLINK_BIND (dotted-quad IPv4) and
    // TERMLINK_MAX_PER_ADDRESS (1-1024, for every address, loopback too) applied when set, and
    // the web port: protocol::kDefaultWebPort unless TERMLINK_WEB_PORT says another (0: none;
    // "any": a free one),
    // and the names of TERMLINK_WEB_HOSTS (letters, digits, '-' and '.', comma-separated).
    // Nothing when one is set but unusable, with `error` naming it and its value, so a typo
    // never listens elsewhere.
    static std::optional<ServerConfig> fromEnvironment(std::string& error);
};

}  // namespace termlink

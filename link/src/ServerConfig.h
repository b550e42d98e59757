// Where the terminal server listens and the limits it holds every connection to.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "Protocol.h"

namespace termlink {

// The environment variables that say where the server listens.
inline constexpr const char* kPortVariable = "TERMLINK_PORT";
inline constexpr const char* kBindVariable = "TERMLINK_BIND";

// A port as people write it: decimal digits only, 1 to 65535. Nothing otherwise.
std::optional<std::uint16_t> parsePort(std::string_view text);

struct ServerConfig {
    std::uint32_t bindAddress = 0;                // IPv4, host byte order; 0 = every interface
    std::uint16_t port = protocol::kDefaultPort;  // 0 = any free port (see TerminalServer::port)

    std::size_t maxTerminals = 1024;
    std::size_t maxQueuedPerTerminal = 4;        // barcodes waiting for the caller, per terminal
    std::size_t maxOutputBytes = 64 * 1024;      // unsent bytes per terminal before it is dropped
    std::chrono::seconds firstFrameTimeout{10};  // connect to first complete frame
    std::chrono::seconds frameTimeout{10};       // first byte of a frame to its LF
    std::chrono::seconds idleTimeout{90};        // between complete frames: three missed keepalives
    std::chrono::seconds writeStallTimeout{30};  // pending output without any byte taken

    // The defaults with TERMLINK_PORT (1-65535) and TERMLINK_BIND (dotted-quad IPv4) applied
    // when set. Nothing when either is set but unusable, so a typo never listens elsewhere.
    static std::optional<ServerConfig> fromEnvironment();
};

}  // namespace termlink

#include "ServerConfig.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace termlink {

std::optional<ServerConfig> ServerConfig::fromEnvironment() {
    ServerConfig config;
    if (const char* port = std::getenv("TERMLINK_PORT"); port != nullptr) {
        unsigned value = 0;
        const char* end = port + std::strlen(port);
        const auto result = std::from_chars(port, end, value);
        if (result.ec != std::errc() || result.ptr != end || value == 0 || value > 65535) {
            return std::nullopt;
        }
        config.port = static_cast<std::uint16_t>(value);
    }
    if (const char* bind = std::getenv("TERMLINK_BIND"); bind != nullptr) {
        in_addr address{};
        if (inet_pton(AF_INET, bind, &address) != 1) {
            return std::nullopt;
        }
        config.bindAddress = ntohl(address.s_addr);
    }
    return config;
}

}  // namespace termlink

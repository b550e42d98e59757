#include "ServerConfig.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>

namespace termlink {

std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<ServerConfig> ServerConfig::fromEnvironment() {
    ServerConfig config;
    if (const char* text = std::getenv(kPortVariable); text != nullptr) {
        const auto port = parsePort(text);
        if (!port) {
            return std::nullopt;
        }
        config.port = *port;
    }
    if (const char* bind = std::getenv(kBindVariable); bind != nullptr) {
        in_addr address{};
        if (inet_pton(AF_INET, bind, &address) != 1) {
            return std::nullopt;
        }
        config.bindAddress = ntohl(address.s_addr);
    }
    return config;
}

}  // namespace termlink

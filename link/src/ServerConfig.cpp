#include "link/src/ServerConfig.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace termlink {

namespace {

constexpr std::uint32_t kLoopbackNetwork = 0x7F000000u;  // 127.0.0.0/8
constexpr std::uint32_t kLoopbackMask = 0xFF000000u;
constexpr std::string_view kAnyPort = "any";  // for the web port, whose 0 means none

std::optional<std::size_t> parseConnections(std::string_view text) {
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so the end check is what refuses
    // "32x". Signs, leading spaces and empty text already fail in `ec`, as does a number too large
    // for the type.
    if (result.ec != std::errc() || result.ptr != end || value == 0 || value > 1024) {
        return std::nullopt;
    }
    return value;
}

bool isHostName(std::string_view name) {
    return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '.';
    });
}

// The names of TERMLINK_WEB_HOSTS; false when one is no host name.
bool parseHostNames(std::string_view text, std::vector<std::string>& names) {
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view name = text.substr(0, comma);
        while (!name.empty() && name.front() == ' ') {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == ' ') {
            name.remove_suffix(1);
        }
        if (!isHostName(name)) {
            return false;
        }
        names.emplace_back(name);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return true;
}

std::optional<ServerConfig> applyWebPort(ServerConfig config, std::string& error) {
    config.webPort = protocol::kDefaultWebPort;
    if (const char* text = std::getenv(kWebPortVariable); text != nullptr) {
        if (std::string_view(text) == "0") {
            config.webPort.reset();
        } else if (std::string_view(text) == kAnyPort) {
            config.webPort = 0;
        } else if (const auto port = parsePort(text)) {
            config.webPort = *port;
        } else {
            error = std::string(kWebPortVariable) +
                    " is not a port (1-65535, any for a free one, or 0 for no web terminals): " + text;
            return std::nullopt;
        }
    }
    if (const char* text = std::getenv(kWebHostsVariable); text != nullptr) {
        if (!parseHostNames(text, config.webHostNames)) {
            error =
                std::string(kWebHostsVariable) + " is not a list of host names (comma-separated): " + text;
            return std::nullopt;
        }
    }
    return config;
}

}  // namespace

std::optional<std::uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

bool ServerConfig::isLoopback(std::uint32_t address) {
    return (address & kLoopbackMask) == kLoopbackNetwork;
}

std::size_t ServerConfig::connectionsAllowedFrom(std::uint32_t address) const {
    return isLoopback(address) ? maxPerLoopbackAddress : maxPerAddress;
}

std::optional<ServerConfig> ServerConfig::fromEnvironment(std::string& error) {
    ServerConfig config;
    if (const char* text = std::getenv(kPortVariable); text != nullptr) {
        const auto port = std::string_view(text) == "0" ? std::optional<std::uint16_t>(0) : parsePort(text);
        if (!port) {
            error = std::string(kPortVariable) + " is not a port (1-65535, or 0 for a free one): " + text;
            return std::nullopt;
        }
        config.port = *port;
    }
    if (const char* bind = std::getenv(kBindVariable); bind != nullptr) {
        in_addr address{};
        if (inet_pton(AF_INET, bind, &address) != 1) {
            error = std::string(kBindVariable) + " is not an IPv4 address: " + bind;
            return std::nullopt;
        }
        config.bindAddress = ntohl(address.s_addr);
    }
    if (const char* text = std::getenv(kMaxPerAddressVariable); text != nullptr) {
        const auto limit = parseConnections(text);
        if (!limit) {
            error = std::string(kMaxPerAddressVariable) + " is not a number of connections (1-1024): " + text;
            return std::nullopt;
        }
        config.maxPerAddress = config.maxPerLoopbackAddress = *limit;
    }
    return applyWebPort(config, error);
}

}  // namespace termlink

// The WebSocket handshake's key: what the server answers for the key a client sends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace termlink::websocketkey {

// base64(SHA-1(key + the protocol's GUID)) for a key that is the base64 of 16 bytes, as
// every client sends; nothing for any other key.
std::optional<std::string> acceptFor(std::string_view key);

}  // namespace termlink::websocketkey

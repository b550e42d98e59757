/*
 * Checks a client's handshake key and derives the accept value that proves the server understood
 * it, using Nettle for base64 and SHA-1.
 */
#include "link/src/web/WebSocketKey.h"

#include <nettle/base64.h>
#include <nettle/sha1.h>

#include <cstdint>

namespace termlink::websocketkey {

namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kKeyText = 24;  // base64 of 16 bytes, padding included

bool isSixteenBytes(std::string_view key) {
    // Checked first because it bounds what the decoder can write into the fixed buffer below.
    if (key.size() != kKeyText) {
        return false;
    }
    base64_decode_ctx decoder;
    base64_decode_init(&decoder);
    std::uint8_t decoded[BASE64_DECODE_LENGTH(kKeyText)];
    std::size_t length = sizeof decoded;
    // The final call rejects incomplete padding; the length test rejects 24 characters with a
    // single "=", which decode to 17 bytes.
    return base64_decode_update(&decoder, &length, decoded, key.size(), key.data()) == 1 &&
           base64_decode_final(&decoder) == 1 && length == kKeyBytes;
}

}  // namespace

std::optional<std::string> acceptFor(std::string_view key) {
    if (!isSixteenBytes(key)) {
        return std::nullopt;
    }
    sha1_ctx hash;
    sha1_init(&hash);
    // The key's text is hashed as sent, not its 16 decoded bytes.
    sha1_update(&hash, key.size(), reinterpret_cast<const std::uint8_t*>(key.data()));
    sha1_update(&hash, kGuid.size(), reinterpret_cast<const std::uint8_t*>(kGuid.data()));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&hash, sizeof digest, digest);
    char text[BASE64_ENCODE_RAW_LENGTH(SHA1_DIGEST_SIZE)];
    base64_encode_raw(text, sizeof digest, digest);
    // The 20-byte digest becomes 28 characters with no terminating NUL, so the size is passed
    // explicitly.
    return std::string(text, sizeof text);
}

}  // namespace termlink::websocketkey

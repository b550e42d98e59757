// The terminal wire protocol's constants and the frames the server sends
// (docs/terminal-protocol.md describes them for terminal builders).
#pragma once

#include "link/termlink.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/WireField.h"

namespace termlink::protocol {

inline constexpr std::uint16_t kDefaultPort = 9101;
inline constexpr std::size_t kMaxTerminalFrame = 512;  // bytes before the LF, terminal to server
inline constexpr std::size_t kMaxServerFrame = 2048;   // bytes before the LF, server to terminal
inline constexpr std::size_t kMaxFieldBytes =
    consulta::common::wirefield::kMostBytes;  // each text field the server sends
inline constexpr std::chrono::seconds kKeepaliveInterval{30};

// The kiosk page and its web terminals' WebSocket.
inline constexpr std::uint16_t kDefaultWebPort = 9102;

inline constexpr std::string_view kQuery = "QUERY";
inline constexpr std::string_view kPing = "PING";
inline constexpr std::string_view kPong = "PONG";
inline constexpr std::string_view kFound = "FOUND";
inline constexpr std::string_view kNotFound = "NOTFOUND";
inline constexpr std::string_view kMessage = "MSG";
inline constexpr std::string_view kBusy = "BUSY";
inline constexpr std::string_view kError = "ERROR";

// Each returns one whole frame, LF included. `barcode` is the query's own field, sent back
// unchanged; the caller's texts are made safe for one field (see toWireField).
// A price text may carry, after kWebFieldsMark, TAB-separated fields for web terminals
// (docs/terminal-protocol.md): a web frame gets them after the price, at most kMaxWebFields of
// kMaxWebFieldBytes each; a TCP frame gets the price alone, byte for byte as before.
inline constexpr char16_t kWebFieldsMark = TERMLINK_WEB_FIELDS_MARK;
inline constexpr std::size_t kMaxWebFields = 6;
inline constexpr std::size_t kMaxWebFieldBytes = 64;
std::string foundFrame(std::string_view barcode, const char16_t* description, const char16_t* price,
                       bool web = false);
std::string notFoundFrame(std::string_view barcode);
std::string messageFrame(const char16_t* line1, const char16_t* line2, std::int32_t time);
std::string busyFrame(std::string_view barcode);
std::string pongFrame();
std::string errorFrame(std::string_view reason);

}  // namespace termlink::protocol

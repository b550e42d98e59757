// What the web port answers: the kiosk page at "/", the WebSocket upgrade at "/terminal", and
// a short refusal for everything else. Nothing here reads a file or the product table.
#pragma once

#include <string>
#include <string_view>

#include "http/HostNames.h"
#include "http/RequestReader.h"
#include "link/src/Clock.h"

namespace termlink::webroutes {

inline constexpr std::string_view kPagePath = "/";
inline constexpr std::string_view kTerminalPath = "/terminal";

// What a price checker's browser never comes near; no body, since no route takes one.
inline constexpr consulta::http::RequestLimits kRequestLimits{
    .maxTarget = 2048, .maxHead = 8192, .maxHeaders = 64, .readsBody = false, .maxBody = 0};

struct Answer {
    std::string response;   // the whole HTTP response, head and body
    bool upgraded = false;  // it switches the connection to WebSocket: a terminal from now on
};

// The answer to a complete request; `hosts` decides whether its Host names this machine.
Answer answer(const consulta::http::RequestReader& request, consulta::http::HostNames& hosts,
              Clock::TimePoint now);
// A refusal with `status` (400, 403, 404, 405, 408, 414, 426, 431, 503) and `why` in one line;
// the status's own line when `why` is empty.
std::string refusal(int status, std::string_view why = {});

}  // namespace termlink::webroutes

// What the web port answers: the kiosk page at "/", the WebSocket upgrade at "/terminal", and
// a short refusal for everything else. Nothing here reads a file or the product table.
#pragma once

#include <string>
#include <string_view>

#include "link/src/Clock.h"
#include "link/src/web/HostNames.h"
#include "link/src/web/HttpRequest.h"

namespace termlink::webroutes {

inline constexpr std::string_view kPagePath = "/";
inline constexpr std::string_view kTerminalPath = "/terminal";

struct Answer {
    std::string response;   // the whole HTTP response, head and body
    bool upgraded = false;  // it switches the connection to WebSocket: a terminal from now on
};

// The answer to a complete request; `hosts` decides whether its Host names this machine.
Answer answer(const HttpRequest& request, HostNames& hosts, Clock::TimePoint now);
// A refusal with `status` (400, 403, 404, 405, 408, 414, 426, 431, 503) and `why` in one line;
// the status's own line when `why` is empty.
std::string refusal(int status, std::string_view why = {});

}  // namespace termlink::webroutes

// What the web port answers: the kiosk page at "/", the WebSocket upgrade at "/terminal", and
// a short refusal for everything else. Nothing here reads a file or the product table.
#pragma once

#include <string>
#include <string_view>

#include "link/src/web/HttpRequest.h"

namespace termlink::webroutes {

inline constexpr std::string_view kPagePath = "/";
inline constexpr std::string_view kTerminalPath = "/terminal";

struct Answer {
    std::string response;   // the whole HTTP response, head and body
    bool upgraded = false;  // it switches the connection to WebSocket: a terminal from now on
};

// The answer to a complete request.
Answer answer(const HttpRequest& request);
// A refusal with `status` (400, 403, 404, 405, 408, 414, 426, 431, 503) and a line saying why.
std::string refusal(int status);

}  // namespace termlink::webroutes

/*
 * Builds the complete bytes of every HTTP answer as strings and leaves the sending to the caller.
 * A parsed request passes through answer(), which checks method, Host and path in that order and
 * hands the terminal path to upgrade(). That in turn checks the handshake headers, the origin and
 * the key before it agrees to switch. Refusals share one status table, which callers can also
 * reach directly through refusal() when no complete request exists. Nothing is kept between calls.
 */
#include "link/src/web/WebRoutes.h"

#include <algorithm>
#include <cctype>

#include "link/src/web/KioskPage.h"
#include "link/src/web/WebSocketKey.h"

namespace termlink::webroutes {

namespace {

struct Status {
    int code;
    std::string_view text;
    std::string_view why;
};

// The 400 row must stay: refusal() falls back to it for a code not listed here, and without it
// that fallback would recurse forever.
constexpr Status kStatuses[] = {
    {400, "Bad Request", "The request is not one this server reads."},
    {403, "Forbidden", "A web terminal must be opened from this server's own page."},
    {404, "Not Found", "This server has the price checker page at / and nothing else."},
    {405, "Method Not Allowed", "Only GET is answered here."},
    {408, "Request Timeout", "The request did not come whole within 10 seconds."},
    {414, "URI Too Long", "The request's address is longer than 2048 bytes."},
    {426, "Upgrade Required", "/terminal is a WebSocket: open the page at / instead."},
    {431, "Request Header Fields Too Large", "The request's head is longer than 8192 bytes."},
    {503, "Service Unavailable", "Too many connections: try again in a moment."},
};

// Headers every answer carries: the connection ends after it, and a browser neither guesses
// the type nor keeps a copy that would outlive a change of the server.
constexpr std::string_view kCommonHeaders =
    "Connection: close\r\n"
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n";

// The page loads nothing from anywhere; its script talks only to its own server.
constexpr std::string_view kPageHeaders =
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
    "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";

// `headers` must be whole lines, each ending in CRLF, because Content-Length and the blank line
// are appended straight after it. The length counts bytes, so a body with multi-byte UTF-8
// characters is still measured correctly.
std::string response(int code, std::string_view text, std::string_view headers, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(code) + " ";
    out.append(text).append("\r\n").append(kCommonHeaders).append(headers);
    out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n\r\n").append(body);
    return out;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    // Going through unsigned char matters: tolower is undefined for the negative values a plain
    // char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A comma-separated header value that holds `token`, in any letter case.
bool hasToken(std::string_view list, std::string_view token) {
    // Only the list is lowered, so `token` must be given in lower case. For "keep-alive, Upgrade"
    // and "upgrade", the first item fails, then " upgrade" loses its space and matches.
    const std::string text = lowered(list);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        while (!item.empty() && item.front() == ' ') {
            item.remove_prefix(1);
        }
        while (!item.empty() && item.back() == ' ') {
            item.remove_suffix(1);
        }
        if (item == token) {
            return true;
        }
        // The last item has no comma after it; an empty rest then ends the loop.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

// No Origin (a tool, not a browser) or the page's own: another site's page in the same
// browser must not become a terminal.
bool originAllowed(const HttpRequest& request) {
    return !request.hasOrigin() ||
           (!request.host().empty() && lowered(request.origin()) == "http://" + lowered(request.host()));
}

Answer upgrade(const HttpRequest& request) {
    // Both headers are searched as lists, since a browser may send Connection as "keep-alive,
    // Upgrade".
    if (!hasToken(request.upgrade(), "websocket") || !hasToken(request.connection(), "upgrade")) {
        return {refusal(426), false};
    }
    // This 426 differs from the table's: it carries the version header, so the client learns which
    // version to offer.
    if (request.webSocketVersion() != "13") {
        return {response(426, "Upgrade Required",
                         "Sec-WebSocket-Version: 13\r\nContent-Type: text/plain; charset=utf-8\r\n",
                         "Only WebSocket version 13 is spoken here.\n"),
                false};
    }
    if (!originAllowed(request)) {
        return {refusal(403), false};
    }
    const auto accept = websocketkey::acceptFor(request.webSocketKey());
    if (!accept) {
        return {refusal(400), false};
    }
    // The common headers are left out because "Connection: close" would contradict the switch.
    // There is no Content-Length either: whatever follows the blank line is already WebSocket
    // frames.
    return {
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
            *accept + "\r\n\r\n",
        true};
}

}  // namespace

std::string refusal(int status) {
    for (const Status& known : kStatuses) {
        if (known.code == status) {
            return response(known.code, known.text, "Content-Type: text/plain; charset=utf-8\r\n",
                            std::string(known.why) + "\n");
        }
    }
    return refusal(400);
}

Answer answer(const HttpRequest& request) {
    if (!request.isGet()) {
        return {
            response(405, "Method Not Allowed", "Allow: GET\r\nContent-Type: text/plain; charset=utf-8\r\n",
                     "Only GET is answered here.\n"),
            false};
    }
    if (request.host().empty()) {
        return {refusal(400), false};
    }
    // Paths match exactly, so "/terminal/" gets a 404, while a query such as "/?a=1" still reaches
    // the page.
    if (request.path() == kPagePath) {
        return {response(200, "OK", kPageHeaders, kioskPage()), false};
    }
    if (request.path() == kTerminalPath) {
        return upgrade(request);
    }
    return {refusal(404), false};
}

}  // namespace termlink::webroutes

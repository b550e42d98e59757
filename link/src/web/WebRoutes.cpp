#include "link/src/web/WebRoutes.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "http/HeaderText.h"
#include "link/src/web/KioskPage.h"
#include "link/src/web/WebSocketKey.h"

namespace termlink::webroutes {

namespace {

struct Status {
    int code;
    std::string_view text;
    std::string_view why;
};

// Each status's own line, for a refusal that brings none; the limits' lines come with the
// refusal from where the limit is kept.
constexpr Status kStatuses[] = {
    {400, "Bad Request", "The request is not one this server reads."},
    {403, "Forbidden", "A web terminal must be opened from this server's own page."},
    {404, "Not Found", "This server has the price checker page at / and nothing else."},
    {405, "Method Not Allowed", "Only GET and HEAD are answered here."},
    {408, "Request Timeout", "The request did not come whole in time."},
    {414, "URI Too Long", "The request's address is too long."},
    {426, "Upgrade Required", "/terminal is a WebSocket: open the page at / instead."},
    {431, "Request Header Fields Too Large", "The request's head is too large."},
    {503, "Service Unavailable", "Too many connections: try again in a moment."},
};

constexpr std::string_view kForeignHost =
    "The request's Host is no name of this server (its addresses, localhost, its host name, or "
    "TERMLINK_WEB_HOSTS).";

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

using consulta::http::RequestReader;
using consulta::http::headertext::lowered;
using consulta::http::headertext::trimmed;

// A comma-separated header value that holds `token`, in any letter case, with its parameters
// after a ';' when it has some.
std::optional<std::string_view> findToken(std::string_view list, std::string_view token, std::string& text) {
    text = lowered(list);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t semicolon = item.find(';');
        if (trimmed(item.substr(0, semicolon)) == token) {
            return semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return std::nullopt;
}

bool hasToken(std::string_view list, std::string_view token) {
    std::string text;
    return findToken(list, token, text).has_value();
}

// Accept-Encoding names gzip, and not with "q=0" (refused), as RFC 9110 lets a browser say.
bool acceptsGzip(std::string_view acceptEncoding) {
    std::string text;
    const auto parameters = findToken(acceptEncoding, "gzip", text);
    if (!parameters) {
        return false;
    }
    std::string_view q = trimmed(*parameters);
    if (!q.starts_with("q=")) {
        return true;
    }
    q.remove_prefix(2);
    return !q.empty() && q.find_first_not_of("0.") != std::string_view::npos;
}

std::string page(const RequestReader& request) {
    // Either form may be the one a cache keeps for the other kind of browser unless it is told.
    if (acceptsGzip(request.headerList("accept-encoding"))) {
        return response(200, "OK",
                        std::string(kPageHeaders) + "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n",
                        kioskPageGzip());
    }
    return response(200, "OK", std::string(kPageHeaders) + "Vary: Accept-Encoding\r\n", kioskPage());
}

// No Origin (a tool, not a browser) or the page's own: another site's page in the same
// browser must not become a terminal.
bool originAllowed(const RequestReader& request) {
    const std::string_view host = request.header("host");
    return !request.hasHeader("origin") ||
           (!host.empty() && lowered(request.header("origin")) == "http://" + lowered(host));
}

Answer upgrade(const RequestReader& request) {
    if (!hasToken(request.headerList("upgrade"), "websocket") ||
        !hasToken(request.headerList("connection"), "upgrade")) {
        return {refusal(426), false};
    }
    if (!request.isHttp11()) {
        return {refusal(400, "A WebSocket needs HTTP/1.1."), false};
    }
    if (request.header("sec-websocket-version") != "13") {
        return {response(426, "Upgrade Required",
                         "Sec-WebSocket-Version: 13\r\nContent-Type: text/plain; charset=utf-8\r\n",
                         "Only WebSocket version 13 is spoken here.\n"),
                false};
    }
    if (!originAllowed(request)) {
        return {refusal(403), false};
    }
    const auto accept = websocketkey::acceptFor(request.header("sec-websocket-key"));
    if (!accept) {
        return {refusal(400), false};
    }
    return {
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
            *accept + "\r\n\r\n",
        true};
}

}  // namespace

std::string refusal(int status, std::string_view why) {
    for (const Status& known : kStatuses) {
        if (known.code == status) {
            const std::string_view headers =
                status == 405 ? "Allow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n"
                              : "Content-Type: text/plain; charset=utf-8\r\n";
            return response(known.code, known.text, headers,
                            std::string(why.empty() ? known.why : why) + "\n");
        }
    }
    return refusal(400, why);
}

Answer answer(const RequestReader& request, consulta::http::HostNames& hosts, Clock::TimePoint now) {
    if (!request.isGet() && !request.isHead()) {
        return {refusal(405), false};
    }
    const std::string_view host = request.header("host");
    if (host.empty()) {
        return {refusal(400, "The request has no Host."), false};
    }
    if (!hosts.allows(host, now)) {
        return {refusal(403, kForeignHost), false};
    }
    Answer routed;
    if (request.path() == kPagePath) {
        routed = {page(request), false};
    } else if (request.path() == kTerminalPath) {
        // HEAD asks what GET would answer, and a switch is no answer to show.
        routed = request.isHead() ? Answer{refusal(426), false} : upgrade(request);
    } else {
        routed = {refusal(404), false};
    }
    if (request.isHead()) {
        // The same head, Content-Length included, and nothing after it.
        routed.response.resize(routed.response.find("\r\n\r\n") + 4);
    }
    return routed;
}

}  // namespace termlink::webroutes

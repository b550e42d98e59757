#include "webconsole/HttpAnswer.h"

namespace consulta::webconsole {

HttpAnswer HttpAnswer::text(int status, std::string body) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

HttpAnswer HttpAnswer::stream(std::string contentType, std::size_t unreadBound,
                              std::function<void(std::unique_ptr<AnswerStream>)> opened) {
    HttpAnswer answer;
    answer.contentType = std::move(contentType);
    answer.streamUnreadBound = unreadBound;
    answer.streamOpened = std::move(opened);
    return answer;
}

HttpAnswer HttpAnswer::redirect(int status, std::string location) {
    HttpAnswer answer = text(status, location + "\n");
    answer.headers.emplace_back("Location", std::move(location));
    return answer;
}

std::string_view HttpAnswer::reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 303:
            return "See Other";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 507:
            return "Insufficient Storage";
        default:
            return "Unknown";
    }
}

std::string HttpAnswer::headSerialized(bool keepOpen) const {
    std::string wire = serialized(keepOpen);
    wire.resize(wire.size() - body.size());
    return wire;
}

std::string HttpAnswer::serialized(bool keepOpen) const {
    std::string wire = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonOf(status)) + "\r\n";
    const auto add = [&wire](std::string_view name, std::string_view value) {
        wire.append(name).append(": ").append(value).append("\r\n");
    };
    add("Content-Type", contentType);
    if (!isStream()) {
        add("Content-Length", std::to_string(body.size()));
    }
    add("Content-Security-Policy",
        "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    add("X-Content-Type-Options", "nosniff");
    add("X-Frame-Options", "DENY");
    // Not no-referrer: under it Chromium sends "Origin: null" with a form's post, which would void the
    // Origin check. same-origin sends no address to any other site either.
    add("Referrer-Policy", "same-origin");
    add("Cache-Control", "no-store");
    add("Connection", keepOpen ? "keep-alive" : "close");
    for (const auto& [name, value] : headers) {
        add(name, value);
    }
    wire.append("\r\n").append(body);
    return wire;
}

}  // namespace consulta::webconsole

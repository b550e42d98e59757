// One HTTP request head read from a web peer by http_parser, under the limits a price
// checker's browser never comes near: what the page's routes need of it, or the status that
// refuses it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct http_parser;

namespace termlink {

class HttpRequest {
public:
    enum class State { Reading, Complete, Refused };

    static constexpr std::size_t kMaxTarget = 2048;  // the request line's path and query
    static constexpr std::size_t kMaxHead = 8192;    // request line and headers together
    static constexpr std::size_t kMaxHeaders = 64;

    HttpRequest();
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Takes the next bytes of the connection. Complete once the head has ended: leftover()
    // then holds what came after it (a WebSocket's first frames); Refused with status().
    State feed(std::string_view bytes);
    State state() const { return state_; }
    // The status that refuses the request (400, 414, 431), when Refused, and the line that
    // says why.
    int status() const { return status_; }
    const std::string& reason() const { return reason_; }
    std::string_view leftover() const { return leftover_; }

    bool isGet() const;
    bool isHead() const;
    // HTTP/1.1 or later: an upgrade needs it.
    bool isHttp11() const;
    // The path of the target, without its query.
    std::string_view path() const { return path_; }
    std::string_view host() const { return host_; }
    std::string_view origin() const { return origin_; }
    bool hasOrigin() const { return hasOrigin_; }
    std::string_view upgrade() const { return upgrade_; }
    std::string_view connection() const { return connection_; }
    std::string_view webSocketKey() const { return key_; }
    std::string_view webSocketVersion() const { return version_; }
    std::string_view acceptEncoding() const { return acceptEncoding_; }

private:
    struct Callbacks;
    State refuse(int status);
    // Keeps the first reason; what tells the parser to stop.
    int stop(int status, std::string reason);
    // The same for endHeader: false.
    bool refuseHeader(int status, std::string reason);
    // False when the header just read refuses the request.
    bool endHeader();

    std::unique_ptr<http_parser> parser_;
    State state_ = State::Reading;
    int status_ = 0;
    std::string reason_;
    std::size_t headBytes_ = 0;
    std::size_t headers_ = 0;
    std::string target_;
    std::string path_;
    std::string field_;
    std::string value_;
    bool inValue_ = false;
    std::string host_;
    std::string origin_;
    bool hasOrigin_ = false;
    bool hasHost_ = false;
    bool hasKey_ = false;
    bool hasVersion_ = false;
    std::string upgrade_;
    std::string connection_;
    std::string key_;
    std::string version_;
    std::string acceptEncoding_;
    std::string leftover_;
};

}  // namespace termlink

// One HTTP/1.1 request read by http_parser, for both of the program's web ports: the web
// terminals' (a head alone, then a WebSocket's frames) and the console's (a body by
// Content-Length, held in memory or written to a file as it comes). Strict where two readers of
// one request could disagree, bounded where a peer could make it hold much; each refusal
// carries its status and a line that names the rule or the limit.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct http_parser;

namespace consulta::http {

class BodySpool;

struct RequestLimits {
    std::size_t maxTarget = 2048;  // the request line's path and query: 414 past it
    std::size_t maxHead = 8192;    // request line and headers together: 431 past it
    std::size_t maxHeaders = 64;   // 431 past it
    // False: no body is read, the request ends with its head whatever it declares, and what
    // follows is leftover() (the web terminals take no body).
    bool readsBody = false;
    // A body held in memory: 413 past it, said from the head when Content-Length declares more.
    std::size_t maxBody = 0;
};

class RequestReader {
public:
    enum class State { Reading, Complete, Refused };

    // Asked once a head is read, before any byte of its body: the file the body is written to
    // instead of memory (under that file's own cap), or null to hold it in memory under
    // maxBody. It may throw (a folder with no room for a file): the request is then refused
    // with 500 and the error's text.
    using SpoolChoice = std::function<std::unique_ptr<BodySpool>(const RequestReader& head)>;

    explicit RequestReader(const RequestLimits& limits, SpoolChoice spoolChoice = {});
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // Takes the next bytes of the connection. Complete once the request has ended (with its
    // head, when no body is read): leftover() then holds what came after it, a WebSocket's
    // first frames or the next request of a kept connection, which this reader never reads.
    State feed(std::string_view bytes);
    State state() const { return state_; }
    // When Refused: 400, 413, 414, 431, 500 (the body's file could not be made), 501 (a body
    // by Transfer-Encoding) or 507 (the body's file could not be written); and the line why.
    int status() const { return status_; }
    const std::string& reason() const { return reason_; }
    std::string_view leftover() const { return leftover_; }

    // Whether the head has been read whole and taken (the body may still be coming).
    bool headRead() const { return headDone_ && status_ == 0; }
    // As the request line has it, "GET", "POST"...; empty until the head is read.
    std::string_view method() const { return method_; }
    bool isGet() const { return method_ == "GET"; }
    bool isHead() const { return method_ == "HEAD"; }
    // HTTP/1.1 or later: an upgrade needs it.
    bool isHttp11() const;
    // Whether the client lets the connection carry another request after this one (HTTP/1.1
    // without "Connection: close", 1.0 with "keep-alive"); read once the request is complete.
    bool keepsAlive() const { return keepsAlive_; }
    // Always a path ("/..."): a target in any other form is refused.
    std::string_view target() const { return target_; }
    std::string_view path() const { return path_; }
    std::string_view query() const { return query_; }

    // The value of the header `lowerName`, its spaces around cut; empty when absent. The
    // headers a route decides on (Host, Origin, Cookie, Authorization, Content-Type,
    // Content-Length, Transfer-Encoding, X-CSRF-Token, Sec-WebSocket-Key and -Version) refuse
    // the request when they come twice, so for them one value is the whole truth.
    std::string_view header(std::string_view lowerName) const;
    bool hasHeader(std::string_view lowerName) const;
    // Every value of a list header (Accept-Encoding, Connection, Upgrade) joined with ", ", as
    // HTTP reads a header given several times.
    std::string headerList(std::string_view lowerName) const;

    // The body's length as Content-Length declares it (0 when none), once the head is read.
    std::size_t declaredLength() const { return declaredLength_; }
    // The body, when held in memory.
    const std::string& body() const { return body_; }
    // The file the body went to, when the spool choice gave one (its size() is the body's
    // length); null otherwise. takeSpool() hands it over, so it may outlive the reader.
    BodySpool* spool() const { return spool_.get(); }
    std::unique_ptr<BodySpool> takeSpool();

private:
    struct Callbacks;
    // Keeps the first status and reason; what tells the parser to stop.
    int stop(int status, std::string reason);
    State refuse();
    // False when the header just read refuses the request.
    bool endHeader();
    // After the head: where the body goes, and whether its declared length fits.
    bool planBody();
    bool takeBody(std::string_view bytes);

    std::unique_ptr<http_parser> parser_;
    RequestLimits limits_;
    SpoolChoice spoolChoice_;
    State state_ = State::Reading;
    int status_ = 0;
    std::string reason_;
    std::size_t headBytes_ = 0;
    bool headDone_ = false;
    bool keepsAlive_ = false;
    std::size_t declaredLength_ = 0;
    std::string method_;
    std::string target_;
    std::string path_;
    std::string query_;
    std::string field_;
    std::string value_;
    bool inValue_ = false;
    std::vector<std::pair<std::string, std::string>> headers_;  // names in lower case
    std::string body_;
    std::unique_ptr<BodySpool> spool_;
    std::string leftover_;
};

}  // namespace consulta::http

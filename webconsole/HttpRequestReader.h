// One HTTP request read from a browser or an API client by http_parser (the library the web
// terminals read with): method, target, every header kept, a body by Content-Length under a
// cap. A request the reader refuses says which status refuses it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct http_parser;

namespace consulta::webconsole {

class HttpRequestReader {
public:
    enum class State { Reading, Complete, Refused };

    static constexpr std::size_t kMaxTarget = 2048;
    static constexpr std::size_t kMaxHead = 16 * 1024;
    static constexpr std::size_t kMaxHeaders = 64;

    explicit HttpRequestReader(std::size_t maxBody);
    ~HttpRequestReader();
    HttpRequestReader(const HttpRequestReader&) = delete;
    HttpRequestReader& operator=(const HttpRequestReader&) = delete;

    State feed(std::string_view bytes);
    State state() const { return state_; }
    // 400, 411, 413, 414, 431 or 501, when Refused.
    int status() const { return status_; }

    std::string_view method() const { return method_; }
    std::string_view target() const { return target_; }
    std::string_view path() const { return path_; }
    std::string_view query() const { return query_; }
    // The value of the header `lowerName`; empty when absent. A header that may come once and
    // came twice refuses the request, so one value is the whole truth.
    std::string_view header(std::string_view lowerName) const;
    bool hasHeader(std::string_view lowerName) const;
    const std::string& body() const { return body_; }

private:
    struct Callbacks;
    State refuse(int status);
    int endHeader();

    std::unique_ptr<http_parser> parser_;
    std::size_t maxBody_;
    State state_ = State::Reading;
    int status_ = 0;
    std::size_t headBytes_ = 0;
    bool headDone_ = false;
    std::string method_;
    std::string target_;
    std::string path_;
    std::string query_;
    std::string field_;
    std::string value_;
    bool inValue_ = false;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
};

}  // namespace consulta::webconsole

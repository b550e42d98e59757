/*
 * Reads one HTTP request head from bytes that arrive in pieces of any size, and ends with either
 * its fields or a status to refuse it with. feed() drives http_parser; the callbacks join the
 * pieces, and endHeader() files each finished header. A callback that finds a broken limit or a
 * bad target puts the status in status_ and stops the parser, which feed() turns into Refused.
 * Complete and Refused are final: later calls return the state without reading their bytes.
 */
#include "link/src/web/HttpRequest.h"

#include <http_parser.h>

#include <algorithm>
#include <cctype>

namespace termlink {

namespace {

// Compares without regard to case, so "host" matches "Host". The length check comes first because
// std::equal reads as many characters of b as a has.
bool sameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

// http_parser calls back with the request it was made for in its data field.
struct HttpRequest::Callbacks {
    static HttpRequest& of(http_parser* parser) { return *static_cast<HttpRequest*>(parser->data); }

    static int url(http_parser* parser, const char* at, std::size_t length) {
        HttpRequest& request = of(parser);
        request.target_.append(at, length);
        // Checked on the joined text, since a target split over several reads arrives in several
        // calls.
        if (request.target_.size() > kMaxTarget) {
            request.status_ = 414;
            return 1;
        }
        return 0;
    }

    static int headerField(http_parser* parser, const char* at, std::size_t length) {
        HttpRequest& request = of(parser);
        // The parser does not announce the end of a header; a name piece after a value shows it.
        // Without a value in between, the piece continues the same name.
        if (request.inValue_) {
            request.endHeader();
            if (++request.headers_ > kMaxHeaders) {
                request.status_ = 431;
                return 1;
            }
        }
        request.field_.append(at, length);
        return 0;
    }

    static int headerValue(http_parser* parser, const char* at, std::size_t length) {
        HttpRequest& request = of(parser);
        request.value_.append(at, length);
        request.inValue_ = true;
        return 0;
    }

    static int headersComplete(http_parser* parser) {
        HttpRequest& request = of(parser);
        // No further name follows the last header, so it is filed here.
        if (request.inValue_) {
            request.endHeader();
        }
        http_parser_url parts{};
        http_parser_url_init(&parts);
        if (http_parser_parse_url(request.target_.data(), request.target_.size(), 0, &parts) != 0 ||
            (parts.field_set & (1u << UF_PATH)) == 0) {
            request.status_ = 400;
            // Negative because http_parser takes 1 from this callback as "skip the body", not as
            // an error.
            return -1;
        }
        request.path_ = request.target_.substr(parts.field_data[UF_PATH].off, parts.field_data[UF_PATH].len);
        return 1;  // no body is read: the routes take none
    }

    static int messageComplete(http_parser* parser) {
        HttpRequest& request = of(parser);
        request.state_ = State::Complete;
        // An upgrade ends the parse by itself, right after the head; anything else would go on
        // to read a next request that is never answered.
        if (parser->upgrade == 0) {
            http_parser_pause(parser, 1);
        }
        return 0;
    }

    static const http_parser_settings& settings() {
        static const http_parser_settings instance = [] {
            http_parser_settings made{};
            made.on_url = url;
            made.on_header_field = headerField;
            made.on_header_value = headerValue;
            made.on_headers_complete = headersComplete;
            made.on_message_complete = messageComplete;
            return made;
        }();
        return instance;
    }
};

HttpRequest::HttpRequest() : parser_(std::make_unique<http_parser>()) {
    http_parser_init(parser_.get(), HTTP_REQUEST);
    parser_->data = this;
}

HttpRequest::~HttpRequest() = default;

HttpRequest::State HttpRequest::refuse(int status) {
    status_ = status;
    state_ = State::Refused;
    return state_;
}

HttpRequest::State HttpRequest::feed(std::string_view bytes) {
    if (state_ != State::Reading) {
        return state_;
    }
    const std::size_t parsed =
        http_parser_execute(parser_.get(), &Callbacks::settings(), bytes.data(), bytes.size());
    // For empty input in the middle of a request http_parser reports an error and returns 1, so
    // the count is held to what was given.
    headBytes_ += std::min(parsed, bytes.size());
    // Must come before the parser's own error: a callback that stops the parse leaves one too, and
    // a 414 would turn into a 400.
    if (status_ != 0) {
        return refuse(status_);
    }
    if (headBytes_ > kMaxHead) {
        return refuse(431);
    }
    // Tested before the error code, because the pause in messageComplete() leaves HPE_PAUSED
    // there. It follows the size check, so an oversized head is refused even when it is complete.
    if (state_ == State::Complete) {
        leftover_.assign(bytes.substr(std::min(parsed, bytes.size())));
        return state_;
    }
    const auto error = HTTP_PARSER_ERRNO(parser_.get());
    if (error == HPE_HEADER_OVERFLOW) {
        return refuse(431);
    }
    if (error != HPE_OK) {
        return refuse(400);
    }
    return state_;
}

// Meaningful once the request line has been read; the parser settles the method while reading its
// letters.
bool HttpRequest::isGet() const {
    return parser_->method == HTTP_GET;
}

void HttpRequest::endHeader() {
    // A view into value_, so it has to be copied before value_ is cleared below. A repeated header
    // replaces the value stored earlier.
    const std::string_view value = trimmed(value_);
    if (sameWord(field_, "Host")) {
        host_.assign(value);
    } else if (sameWord(field_, "Origin")) {
        origin_.assign(value);
        // Tells an Origin header with an empty value from no Origin header.
        hasOrigin_ = true;
    } else if (sameWord(field_, "Upgrade")) {
        upgrade_.assign(value);
    } else if (sameWord(field_, "Connection")) {
        connection_.assign(value);
    } else if (sameWord(field_, "Sec-WebSocket-Key")) {
        key_.assign(value);
    } else if (sameWord(field_, "Sec-WebSocket-Version")) {
        version_.assign(value);
    }
    field_.clear();
    value_.clear();
    inValue_ = false;
}

}  // namespace termlink

#include "link/src/web/HttpRequest.h"

#include <http_parser.h>

#include <algorithm>
#include <string>
#include <utility>

#include "link/src/web/HeaderText.h"

namespace termlink {

namespace {

using headertext::equalIgnoringCase;

// RFC 9110's token: what a header's name is made of.
bool isToken(std::string_view text) {
    constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return consulta::common::asciitext::isLetterOrDigit(c) || kMarks.find(c) != std::string_view::npos;
    });
}

}  // namespace

// http_parser calls back with the request it was made for in its data field.
struct HttpRequest::Callbacks {
    static HttpRequest& of(http_parser* parser) { return *static_cast<HttpRequest*>(parser->data); }

    static int url(http_parser* parser, const char* at, std::size_t length) {
        HttpRequest& request = of(parser);
        request.target_.append(at, length);
        if (request.target_.size() > kMaxTarget) {
            return request.stop(
                414, "The request's address is longer than " + std::to_string(kMaxTarget) + " bytes.");
        }
        return 0;
    }

    static int headerField(http_parser* parser, const char* at, std::size_t length) {
        HttpRequest& request = of(parser);
        if (request.inValue_ && !request.endHeader()) {
            return 1;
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
        if (request.inValue_ && !request.endHeader()) {
            return -1;
        }
        http_parser_url parts{};
        http_parser_url_init(&parts);
        if (http_parser_parse_url(request.target_.data(), request.target_.size(), 0, &parts) != 0 ||
            (parts.field_set & (1u << UF_PATH)) == 0) {
            request.stop(400, "The request's address is not a path.");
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
    if (status_ == 0) {
        status_ = status;
    }
    state_ = State::Refused;
    return state_;
}

int HttpRequest::stop(int status, std::string reason) {
    if (status_ == 0) {
        status_ = status;
        reason_ = std::move(reason);
    }
    return 1;
}

bool HttpRequest::refuseHeader(int status, std::string reason) {
    stop(status, std::move(reason));
    return false;
}

HttpRequest::State HttpRequest::feed(std::string_view bytes) {
    if (state_ != State::Reading) {
        return state_;
    }
    const std::size_t parsed =
        http_parser_execute(parser_.get(), &Callbacks::settings(), bytes.data(), bytes.size());
    headBytes_ += std::min(parsed, bytes.size());
    if (status_ != 0) {
        return refuse(status_);
    }
    if (headBytes_ > kMaxHead) {
        stop(431, "The request's head is longer than " + std::to_string(kMaxHead) + " bytes.");
        return refuse(431);
    }
    if (state_ == State::Complete) {
        leftover_.assign(bytes.substr(std::min(parsed, bytes.size())));
        return state_;
    }
    const auto error = HTTP_PARSER_ERRNO(parser_.get());
    if (error == HPE_HEADER_OVERFLOW) {
        stop(431, "The request's head is longer than " + std::to_string(kMaxHead) + " bytes.");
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

bool HttpRequest::isHead() const {
    return parser_->method == HTTP_HEAD;
}

bool HttpRequest::isHttp11() const {
    return parser_->http_major > 1 || (parser_->http_major == 1 && parser_->http_minor >= 1);
}

bool HttpRequest::endHeader() {
    inValue_ = false;
    if (++headers_ > kMaxHeaders) {
        return refuseHeader(431, "The request has more than " + std::to_string(kMaxHeaders) + " headers.");
    }
    // A name with a space before its colon is read by some as another name: refused, so a
    // proxy in front and this server never disagree on what a header says.
    if (!isToken(field_)) {
        return refuseHeader(400, "A header's name holds a space or a character no name may hold.");
    }
    const std::string_view value = headertext::trimmed(value_);
    // The headers the routes decide on come once; two would let whoever reads the other one
    // see a different request.
    const auto once = [&](std::string& into, bool& seen) {
        if (seen) {
            return refuseHeader(400, "The request has two " + field_ + " headers.");
        }
        seen = true;
        into.assign(value);
        return true;
    };
    bool kept = true;
    if (equalIgnoringCase(field_, "Host")) {
        kept = once(host_, hasHost_);
    } else if (equalIgnoringCase(field_, "Origin")) {
        kept = once(origin_, hasOrigin_);
    } else if (equalIgnoringCase(field_, "Sec-WebSocket-Key")) {
        kept = once(key_, hasKey_);
    } else if (equalIgnoringCase(field_, "Sec-WebSocket-Version")) {
        kept = once(version_, hasVersion_);
    } else if (equalIgnoringCase(field_, "Upgrade")) {
        upgrade_.assign(value);
    } else if (equalIgnoringCase(field_, "Connection")) {
        connection_.assign(value);
    } else if (equalIgnoringCase(field_, "Accept-Encoding")) {
        acceptEncoding_.append(acceptEncoding_.empty() ? "" : ",").append(value);
    }
    field_.clear();
    value_.clear();
    return kept;
}

}  // namespace termlink

#include "webconsole/HttpRequestReader.h"

#include <http_parser.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "link/src/web/HeaderText.h"

namespace consulta::webconsole {

namespace {

// Headers whose second copy would let two readers of the request see two different requests.
constexpr std::array kSingleHeaders = {"host",   "content-length", "content-type",      "cookie",
                                       "origin", "authorization",  "transfer-encoding", "x-csrf-token"};

bool mustBeSingle(std::string_view name) {
    return std::find(kSingleHeaders.begin(), kSingleHeaders.end(), name) != kSingleHeaders.end();
}

}  // namespace

struct HttpRequestReader::Callbacks {
    static HttpRequestReader& of(http_parser* parser) {
        return *static_cast<HttpRequestReader*>(parser->data);
    }

    static int url(http_parser* parser, const char* at, std::size_t length) {
        HttpRequestReader& reader = of(parser);
        reader.target_.append(at, length);
        if (reader.target_.size() > kMaxTarget) {
            reader.status_ = 414;
            return 1;
        }
        return 0;
    }

    static int headerField(http_parser* parser, const char* at, std::size_t length) {
        HttpRequestReader& reader = of(parser);
        if (reader.inValue_ && reader.endHeader() != 0) {
            return 1;
        }
        reader.field_.append(at, length);
        return 0;
    }

    static int headerValue(http_parser* parser, const char* at, std::size_t length) {
        HttpRequestReader& reader = of(parser);
        reader.value_.append(at, length);
        reader.inValue_ = true;
        return 0;
    }

    static int headersComplete(http_parser* parser) {
        HttpRequestReader& reader = of(parser);
        if (reader.inValue_ && reader.endHeader() != 0) {
            return -1;
        }
        reader.headDone_ = true;
        reader.method_ = http_method_str(static_cast<http_method>(parser->method));
        if (reader.hasHeader("transfer-encoding")) {
            reader.status_ = 501;  // a body comes with its length or not at all
            return -1;
        }
        if ((parser->flags & F_CONTENTLENGTH) != 0 && parser->content_length > reader.maxBody_) {
            reader.status_ = 413;
            return -1;
        }
        http_parser_url parts{};
        http_parser_url_init(&parts);
        if (reader.target_.empty() || reader.target_.front() != '/' ||
            http_parser_parse_url(reader.target_.data(), reader.target_.size(), 0, &parts) != 0 ||
            (parts.field_set & (1u << UF_PATH)) == 0) {
            reader.status_ = 400;
            return -1;
        }
        const auto piece = [&reader, &parts](http_parser_url_fields field) {
            return (parts.field_set & (1u << field)) == 0
                       ? std::string()
                       : reader.target_.substr(parts.field_data[field].off, parts.field_data[field].len);
        };
        reader.path_ = piece(UF_PATH);
        reader.query_ = piece(UF_QUERY);
        return 0;
    }

    static int body(http_parser* parser, const char* at, std::size_t length) {
        HttpRequestReader& reader = of(parser);
        if (reader.body_.size() + length > reader.maxBody_) {
            reader.status_ = 413;
            return 1;
        }
        reader.body_.append(at, length);
        return 0;
    }

    static int messageComplete(http_parser* parser) {
        of(parser).state_ = State::Complete;
        http_parser_pause(parser, 1);  // one request per reader: what follows is not read
        return 0;
    }

    static const http_parser_settings& settings() {
        static const http_parser_settings instance = [] {
            http_parser_settings made{};
            made.on_url = url;
            made.on_header_field = headerField;
            made.on_header_value = headerValue;
            made.on_headers_complete = headersComplete;
            made.on_body = body;
            made.on_message_complete = messageComplete;
            return made;
        }();
        return instance;
    }
};

HttpRequestReader::HttpRequestReader(std::size_t maxBody)
    : parser_(std::make_unique<http_parser>()), maxBody_(maxBody) {
    http_parser_init(parser_.get(), HTTP_REQUEST);
    parser_->data = this;
}

HttpRequestReader::~HttpRequestReader() = default;

int HttpRequestReader::endHeader() {
    std::string name = termlink::headertext::lowered(termlink::headertext::trimmed(field_));
    const std::string value(termlink::headertext::trimmed(value_));
    field_.clear();
    value_.clear();
    inValue_ = false;
    if (headers_.size() >= kMaxHeaders) {
        status_ = 431;
        return 1;
    }
    if (mustBeSingle(name) && hasHeader(name)) {
        status_ = 400;
        return 1;
    }
    headers_.emplace_back(std::move(name), value);
    return 0;
}

bool HttpRequestReader::hasHeader(std::string_view lowerName) const {
    return std::any_of(headers_.begin(), headers_.end(),
                       [lowerName](const auto& header) { return header.first == lowerName; });
}

std::string_view HttpRequestReader::header(std::string_view lowerName) const {
    const auto found = std::find_if(headers_.begin(), headers_.end(),
                                    [lowerName](const auto& header) { return header.first == lowerName; });
    return found == headers_.end() ? std::string_view() : std::string_view(found->second);
}

HttpRequestReader::State HttpRequestReader::refuse(int status) {
    status_ = status;
    state_ = State::Refused;
    return state_;
}

HttpRequestReader::State HttpRequestReader::feed(std::string_view bytes) {
    if (state_ != State::Reading) {
        return state_;
    }
    const std::size_t parsed =
        http_parser_execute(parser_.get(), &Callbacks::settings(), bytes.data(), bytes.size());
    if (!headDone_) {
        headBytes_ += std::min(parsed, bytes.size());
    }
    if (status_ != 0) {
        return refuse(status_);
    }
    if (!headDone_ && headBytes_ > kMaxHead) {
        return refuse(431);
    }
    if (state_ == State::Complete) {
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

}  // namespace consulta::webconsole

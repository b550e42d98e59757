#include "http/RequestReader.h"

#include <http_parser.h>

#include <algorithm>
#include <array>
#include <exception>

#include "http/BodySpool.h"
#include "http/HeaderText.h"

namespace consulta::http {

namespace {

using headertext::equalIgnoringCase;

// RFC 9110's token: what a header's name is made of.
bool isToken(std::string_view text) {
    constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
        return common::asciitext::isLetterOrDigit(c) || kMarks.find(c) != std::string_view::npos;
    });
}

// The headers a route decides on: a second copy would let two readers of the request (a proxy
// in front, this server) see two different requests.
constexpr std::array kSingleHeaders = {
    "host",
    "origin",
    "cookie",
    "authorization",
    "content-type",
    "content-length",
    "x-csrf-token",
    "sec-websocket-key",
    "sec-websocket-version",
    "transfer-encoding",
};

bool mustBeSingle(std::string_view name) {
    return std::find(kSingleHeaders.begin(), kSingleHeaders.end(), name) != kSingleHeaders.end();
}

std::string tooLongHead(std::size_t limit) {
    return "The request's head is longer than " + std::to_string(limit) + " bytes.";
}

}  // namespace

// http_parser calls back with the reader it was made for in its data field.
struct RequestReader::Callbacks {
    static RequestReader& of(http_parser* parser) { return *static_cast<RequestReader*>(parser->data); }

    static int url(http_parser* parser, const char* at, std::size_t length) {
        RequestReader& reader = of(parser);
        reader.target_.append(at, length);
        if (reader.target_.size() > reader.limits_.maxTarget) {
            return reader.stop(414, "The request's address is longer than " +
                                        std::to_string(reader.limits_.maxTarget) + " bytes.");
        }
        return 0;
    }

    static int headerField(http_parser* parser, const char* at, std::size_t length) {
        RequestReader& reader = of(parser);
        if (reader.inValue_ && !reader.endHeader()) {
            return 1;
        }
        reader.field_.append(at, length);
        return 0;
    }

    static int headerValue(http_parser* parser, const char* at, std::size_t length) {
        RequestReader& reader = of(parser);
        reader.value_.append(at, length);
        reader.inValue_ = true;
        return 0;
    }

    static int headersComplete(http_parser* parser) {
        RequestReader& reader = of(parser);
        if (reader.inValue_ && !reader.endHeader()) {
            return -1;
        }
        reader.headDone_ = true;
        reader.method_ = http_method_str(static_cast<http_method>(parser->method));
        if ((parser->flags & F_CONTENTLENGTH) != 0) {
            reader.declaredLength_ = static_cast<std::size_t>(parser->content_length);
        }
        http_parser_url parts{};
        http_parser_url_init(&parts);
        // Only a path: a full address ("http://other.example/") would name a host beside Host.
        if (reader.target_.empty() || reader.target_.front() != '/' ||
            http_parser_parse_url(reader.target_.data(), reader.target_.size(), 0, &parts) != 0 ||
            (parts.field_set & (1u << UF_PATH)) == 0) {
            reader.stop(400, "The request's address is not a path.");
            return -1;
        }
        const auto piece = [&reader, &parts](http_parser_url_fields field) {
            return (parts.field_set & (1u << field)) == 0
                       ? std::string()
                       : reader.target_.substr(parts.field_data[field].off, parts.field_data[field].len);
        };
        reader.path_ = piece(UF_PATH);
        reader.query_ = piece(UF_QUERY);
        if (!reader.limits_.readsBody) {
            return 1;  // the message ends here
        }
        return reader.planBody() ? 0 : -1;
    }

    static int body(http_parser* parser, const char* at, std::size_t length) {
        return of(parser).takeBody(std::string_view(at, length)) ? 0 : 1;
    }

    static int messageComplete(http_parser* parser) {
        RequestReader& reader = of(parser);
        reader.state_ = State::Complete;
        // A switched connection carries another protocol from here, never a next request.
        reader.keepsAlive_ = parser->upgrade == 0 && http_should_keep_alive(parser) != 0;
        // An upgrade ends the parse by itself, right after the head; anything else would go on
        // to read the next request, which is another reader's.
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
            made.on_body = body;
            made.on_message_complete = messageComplete;
            return made;
        }();
        return instance;
    }
};

RequestReader::RequestReader(const RequestLimits& limits, SpoolChoice spoolChoice)
    : parser_(std::make_unique<http_parser>()), limits_(limits), spoolChoice_(std::move(spoolChoice)) {
    http_parser_init(parser_.get(), HTTP_REQUEST);
    parser_->data = this;
}

RequestReader::~RequestReader() = default;

int RequestReader::stop(int status, std::string reason) {
    if (status_ == 0) {
        status_ = status;
        reason_ = std::move(reason);
    }
    return 1;
}

RequestReader::State RequestReader::refuse() {
    state_ = State::Refused;
    return state_;
}

RequestReader::State RequestReader::feed(std::string_view bytes) {
    while (state_ == State::Reading && !bytes.empty()) {
        // The head is given to the parser no further than its limit, so a head that ends past
        // the limit is refused however the bytes were cut into reads.
        std::size_t slice = bytes.size();
        if (!headDone_) {
            if (headBytes_ >= limits_.maxHead) {
                stop(431, tooLongHead(limits_.maxHead));
                return refuse();
            }
            slice = std::min(slice, limits_.maxHead - headBytes_);
        }
        const std::size_t parsed =
            std::min(http_parser_execute(parser_.get(), &Callbacks::settings(), bytes.data(), slice), slice);
        if (!headDone_) {
            headBytes_ += parsed;
        }
        bytes.remove_prefix(parsed);
        if (status_ != 0) {
            return refuse();
        }
        if (state_ == State::Complete) {
            leftover_.assign(bytes);
            return state_;
        }
        const auto error = HTTP_PARSER_ERRNO(parser_.get());
        if (error == HPE_HEADER_OVERFLOW) {
            stop(431, tooLongHead(limits_.maxHead));
            return refuse();
        }
        if (error != HPE_OK || parsed < slice) {
            stop(400, std::string("The request is not HTTP this server reads (") +
                          http_errno_description(error) + ").");
            return refuse();
        }
    }
    return state_;
}

bool RequestReader::isHttp11() const {
    return parser_->http_major > 1 || (parser_->http_major == 1 && parser_->http_minor >= 1);
}

bool RequestReader::endHeader() {
    inValue_ = false;
    if (headers_.size() >= limits_.maxHeaders) {
        stop(431, "The request has more than " + std::to_string(limits_.maxHeaders) + " headers.");
        return false;
    }
    // A name with a space before its colon is read by some as another name: refused, so a
    // proxy in front and this server never disagree on what a header says.
    if (!isToken(field_)) {
        stop(400, "A header's name holds a space or a character no name may hold.");
        return false;
    }
    std::string name = headertext::lowered(field_);
    if (mustBeSingle(name) && hasHeader(name)) {
        stop(400, "The request has two " + field_ + " headers.");
        return false;
    }
    headers_.emplace_back(std::move(name), headertext::trimmed(value_));
    field_.clear();
    value_.clear();
    return true;
}

bool RequestReader::planBody() {
    if (hasHeader("transfer-encoding")) {
        stop(501, "A body is taken with its Content-Length only, not by Transfer-Encoding.");
        return false;
    }
    try {
        if (spoolChoice_) {
            spool_ = spoolChoice_(*this);
        }
    } catch (const std::exception& failure) {
        stop(500, std::string("The request's body has no file to go to: ") + failure.what());
        return false;
    }
    const std::size_t cap = spool_ ? spool_->cap() : limits_.maxBody;
    if (declaredLength_ > cap) {
        stop(413, "The request's body is longer than " + std::to_string(cap) + " bytes.");
        return false;
    }
    return true;
}

bool RequestReader::takeBody(std::string_view bytes) {
    if (spool_) {
        if (spool_->size() + bytes.size() > spool_->cap()) {
            stop(413, "The request's body is longer than " + std::to_string(spool_->cap()) + " bytes.");
            return false;
        }
        if (!spool_->append(bytes)) {
            stop(507, "The request's body could not be written: " + spool_->error());
            return false;
        }
        return true;
    }
    // The declared length was checked from the head; this holds whatever it said.
    if (body_.size() + bytes.size() > limits_.maxBody) {
        stop(413, "The request's body is longer than " + std::to_string(limits_.maxBody) + " bytes.");
        return false;
    }
    body_.append(bytes);
    return true;
}

std::unique_ptr<BodySpool> RequestReader::takeSpool() {
    return std::move(spool_);
}

bool RequestReader::hasHeader(std::string_view lowerName) const {
    return std::any_of(headers_.begin(), headers_.end(),
                       [lowerName](const auto& header) { return header.first == lowerName; });
}

std::string_view RequestReader::header(std::string_view lowerName) const {
    const auto found = std::find_if(headers_.begin(), headers_.end(),
                                    [lowerName](const auto& header) { return header.first == lowerName; });
    return found == headers_.end() ? std::string_view() : std::string_view(found->second);
}

std::string RequestReader::headerList(std::string_view lowerName) const {
    std::string joined;
    for (const auto& [name, value] : headers_) {
        if (name == lowerName) {
            joined.append(joined.empty() ? "" : ", ").append(value);
        }
    }
    return joined;
}

}  // namespace consulta::http

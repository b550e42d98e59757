#include "link/src/web/ClientHandshake.h"

#include <http_parser.h>
#include <nettle/base64.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdint>

#include "common/AsciiText.h"
#include "link/src/web/WebSocketKey.h"

namespace termlink {

namespace {

constexpr std::size_t kMaxBody = 1024;

// The 16 bytes become 24 base64 characters. base64_encode_raw writes no terminating zero, so the
// string takes its length from the buffer.
std::string freshKey() {
    std::uint8_t nonce[16] = {};
    // A key only has to differ between connections; a short read leaves zeros, still a key.
    (void)::getrandom(nonce, sizeof nonce, 0);
    char text[BASE64_ENCODE_RAW_LENGTH(sizeof nonce)];
    base64_encode_raw(text, sizeof nonce, nonce);
    return std::string(text, sizeof text);
}

bool isAcceptField(std::string_view field) {
    return consulta::common::asciitext::equalIgnoringCase(field, "sec-websocket-accept");
}

}  // namespace

struct ClientHandshake::Callbacks {
    static ClientHandshake& of(http_parser* parser) { return *static_cast<ClientHandshake*>(parser->data); }

    static int status(http_parser* parser, const char* at, std::size_t length) {
        of(parser).reason_.append(at, std::min(length, kMaxBody));
        return 0;
    }
    static int field(http_parser* parser, const char* at, std::size_t length) {
        ClientHandshake& handshake = of(parser);
        // A name can arrive in pieces when a read ends inside it. Pieces are joined until a value
        // has been seen; the next name piece then starts a new header.
        if (handshake.inValue_) {
            handshake.field_.clear();
            handshake.inValue_ = false;
        }
        handshake.field_.append(at, std::min(length, kMaxBody));
        return 0;
    }
    static int value(http_parser* parser, const char* at, std::size_t length) {
        ClientHandshake& handshake = of(parser);
        handshake.inValue_ = true;
        if (isAcceptField(handshake.field_)) {
            // Appending joins a split value. It also means that a repeated accept header gives a
            // longer text that no longer equals the expected one, so the answer is refused.
            handshake.accept_.append(at, std::min(length, kMaxBody));
        }
        return 0;
    }
    static int headersComplete(http_parser* parser) {
        of(parser).status_ = static_cast<int>(parser->status_code);
        of(parser).headComplete_ = true;
        return 0;
    }
    static int body(http_parser* parser, const char* at, std::size_t length) {
        std::string& body = of(parser).body_;
        // Caps the total: with 1,000 bytes held and 100 arriving, 24 are kept. The inner min keeps
        // the unsigned subtraction from wrapping.
        body.append(at, std::min(length, kMaxBody - std::min(kMaxBody, body.size())));
        return 0;
    }
    static int messageComplete(http_parser* parser) {
        if (parser->upgrade == 0) {
            of(parser).state_ = State::Refused;
        }
        return 0;
    }

    static const http_parser_settings& settings() {
        static const http_parser_settings instance = [] {
            http_parser_settings made{};
            made.on_status = status;
            made.on_header_field = field;
            made.on_header_value = value;
            made.on_headers_complete = headersComplete;
            made.on_body = body;
            made.on_message_complete = messageComplete;
            return made;
        }();
        return instance;
    }
};

ClientHandshake::ClientHandshake(std::string_view host, std::string_view path, std::string_view origin)
    : parser_(std::make_unique<http_parser>()) {
    const std::string key = freshKey();
    // Without an accept value this stays empty, and feed() then accepts no answer.
    expectedAccept_ = websocketkey::acceptFor(key).value_or("");
    request_ = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + std::string(host) +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
               "\r\nSec-WebSocket-Version: 13\r\n";
    if (!origin.empty()) {
        request_ += "Origin: " + std::string(origin) + "\r\n";
    }
    request_ += "\r\n";
    http_parser_init(parser_.get(), HTTP_RESPONSE);
    parser_->data = this;
}

ClientHandshake::~ClientHandshake() = default;

ClientHandshake::State ClientHandshake::feed(std::string_view bytes) {
    if (state_ != State::Reading) {
        return state_;
    }
    const std::size_t parsed =
        http_parser_execute(parser_.get(), &Callbacks::settings(), bytes.data(), bytes.size());
    if (headComplete_ && parser_->upgrade != 0) {
        const bool switched = status_ == 101 && !expectedAccept_.empty() && accept_ == expectedAccept_;
        state_ = switched ? State::Accepted : State::Refused;
        // The parser stops after the head of an upgrade: if 129 of 133 bytes were parsed, the last
        // 4 are already WebSocket data.
        leftover_.assign(bytes.substr(std::min(parsed, bytes.size())));
    } else if (HTTP_PARSER_ERRNO(parser_.get()) != HPE_OK) {
        state_ = State::Refused;
    }
    return state_;
}

std::string ClientHandshake::refusal() const {
    // The status is stored when the head is complete, so an answer that broke off inside its head
    // counts as none.
    if (status_ == 0) {
        return "no HTTP answer (is it the web port?)";
    }
    std::string text = std::to_string(status_) + " " + reason_;
    std::string_view body = body_;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) {
        body.remove_suffix(1);
    }
    if (!body.empty()) {
        text += ": ";
        text += body;
    }
    return text;
}

}  // namespace termlink

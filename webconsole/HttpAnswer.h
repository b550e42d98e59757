// One answer of the console, with the headers every answer carries: no script, style or frame
// from anywhere but this page, no sniffing, no referrer, no copy kept by the browser or a proxy.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace consulta::webconsole {

// The rest of an answer that stays open after its head (a live feed): what is sent goes out as
// it comes. Dropping the stream ends the answer.
class AnswerStream {
public:
    virtual ~AnswerStream() = default;
    // Queues `bytes` after what went before. False once the client has gone, or when it has
    // left more than the answer's bound unread: the connection is then ended, and so is the
    // stream.
    virtual bool send(std::string_view bytes) = 0;
    // False once the client has gone or was dropped.
    virtual bool isOpen() const = 0;
};

struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // For a streamed answer: called once its head has gone, with the stream for the rest; and
    // how much of what is sent the client may leave unread before it is dropped.
    std::function<void(std::unique_ptr<AnswerStream>)> streamOpened;
    std::size_t streamUnreadBound = 0;

    static HttpAnswer text(int status, std::string body);
    // A 200 whose body is not known yet: no length, the connection closes at its end.
    static HttpAnswer stream(std::string contentType, std::size_t unreadBound,
                             std::function<void(std::unique_ptr<AnswerStream>)> opened);
    bool isStream() const { return static_cast<bool>(streamOpened); }
    // A redirect to `location`, with nothing but the address in its body.
    static HttpAnswer redirect(int status, std::string location);

    // The whole answer as it goes on the wire (a stream's head and nothing after, which is the
    // connection's last), saying whether the connection stays open for another request or
    // closes after it.
    std::string serialized(bool keepOpen = false) const;
    // The same head alone, as the answer to HEAD goes (its Content-Length the body's).
    std::string headSerialized(bool keepOpen = false) const;
    // The reason phrase that goes with `status`.
    static std::string_view reasonOf(int status);
};

}  // namespace consulta::webconsole

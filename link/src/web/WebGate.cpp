#include "link/src/web/WebGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "link/src/web/WebRoutes.h"

namespace termlink {

using consulta::common::UniqueFd;

namespace {

constexpr std::uint64_t kListenerTag = 1ull << 21;
constexpr std::uint64_t kExchangeTags = 1ull << 22;  // and up: every tag the gate gives out
constexpr int kAcceptsPerEvent = 64;
constexpr std::size_t kReadChunk = 4096;

// Best effort: the refused peer may not read it, and is refused all the same.
void sendOnce(int fd, std::string_view bytes) {
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Taking what the peer sent lets the close end with FIN rather than a reset that could wipe
// the answer before the peer reads it.
void drain(int fd) {
    char sink[kReadChunk];
    for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
}

}  // namespace

struct WebGate::Exchange {
    UniqueFd socket;
    std::uint32_t address = 0;
    HttpRequest request;
    std::string output;
    std::size_t sent = 0;
    Clock::TimePoint deadline;
    bool answering = false;
};

WebGate::WebGate() = default;
WebGate::~WebGate() = default;

bool WebGate::owns(std::uint64_t tag) {
    return tag >= kListenerTag;
}

const char* WebGate::start(const ServerConfig& config, int epoll) {
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        return "socket";
    }
    // As for the terminals' port: a restart must not wait for the old connections' TIME_WAIT.
    // Its backlog holds a whole table's page loads while the gate takes 64 at a time.
    const int on = 1;
    (void)::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(config.webPort.value_or(0));
    address.sin_addr.s_addr = htonl(config.bindAddress);
    socklen_t length = sizeof address;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kListenerTag;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return "bind";
    }
    if (::listen(listener.get(), static_cast<int>(config.maxTerminals)) != 0) {
        return "listen";
    }
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return "getsockname";
    }
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, listener.get(), &event) != 0) {
        return "epoll_ctl";
    }
    config_ = config;
    epoll_ = epoll;
    port_ = ntohs(address.sin_port);
    listener_ = std::move(listener);
    return nullptr;
}

void WebGate::stop() {
    exchanges_.clear();
    listener_.reset();
    epoll_ = -1;
    port_ = 0;
}

void WebGate::handle(const epoll_event& event, Clock::TimePoint now, std::vector<Upgraded>& upgraded) {
    const std::uint64_t tag = event.data.u64;
    if (tag == kListenerTag) {
        acceptReady(now, upgraded);
        return;
    }
    const auto found = exchanges_.find(tag);
    if (found == exchanges_.end()) {
        return;
    }
    Exchange& exchange = *found->second;
    if (event.events & EPOLLERR) {
        finish(tag);
    } else if (exchange.answering) {
        writeReady(tag, exchange, now);
    } else {
        readReady(tag, exchange, now, upgraded);
    }
}

bool WebGate::addressHasRoom(std::uint32_t address) const {
    const std::size_t allowed = std::min(
        ServerConfig::isLoopback(address) ? kMaxExchangesPerLoopbackAddress : kMaxExchangesPerAddress,
        config_.connectionsAllowedFrom(address));
    std::size_t held = 0;
    for (const auto& [tag, exchange] : exchanges_) {
        held += exchange->address == address ? 1 : 0;
    }
    return held < allowed;
}

void WebGate::acceptReady(Clock::TimePoint now, std::vector<Upgraded>& upgraded) {
    for (int i = 0; i < kAcceptsPerEvent; ++i) {
        if (exchanges_.size() >= kMaxExchanges) {
            // A burst of page loads: the rest wait in the backlog for the next pump.
            return;
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        UniqueFd socket(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                  SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return;  // none waiting, or out of descriptors: the backlog keeps it for the next pump
        }
        const std::uint32_t address = ntohl(peer.sin_addr.s_addr);
        if (!addressHasRoom(address)) {
            sendOnce(socket.get(), webroutes::refusal(503));
            drain(socket.get());
            continue;
        }
        const int on = 1;
        // Without it the page's last bytes may wait for Nagle's delay: slower, still right.
        (void)::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::uint64_t tag = kExchangeTags + ++lastTag_;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = tag;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, socket.get(), &event) != 0) {
            continue;  // unwatched it could never be answered
        }
        auto exchange = std::make_unique<Exchange>();
        exchange->socket = std::move(socket);
        exchange->address = address;
        exchange->deadline = now + config_.firstFrameTimeout;
        Exchange& made = *exchange;
        exchanges_.emplace(tag, std::move(exchange));
        // A browser sends its request with the connection: answer it in this pump.
        readReady(tag, made, now, upgraded);
    }
}

void WebGate::readReady(std::uint64_t tag, Exchange& exchange, Clock::TimePoint now,
                        std::vector<Upgraded>& upgraded) {
    char buffer[kReadChunk];
    const ssize_t got = ::recv(exchange.socket.get(), buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (got <= 0) {
        finish(tag);  // gone before its request was whole
        return;
    }
    switch (exchange.request.feed(std::string_view(buffer, static_cast<std::size_t>(got)))) {
        case HttpRequest::State::Reading:
            return;
        case HttpRequest::State::Refused:
            answer(tag, exchange, webroutes::refusal(exchange.request.status()), now);
            return;
        case HttpRequest::State::Complete:
            break;
    }
    webroutes::Answer routed = webroutes::answer(exchange.request);
    if (!routed.upgraded) {
        answer(tag, exchange, std::move(routed.response), now);
        return;
    }
    // The terminal server watches it from now on, under a tag of its own.
    (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, exchange.socket.get(), nullptr);
    upgraded.push_back(Upgraded{std::move(exchange.socket), exchange.address, std::move(routed.response),
                                std::string(exchange.request.leftover())});
    exchanges_.erase(tag);
}

void WebGate::answer(std::uint64_t tag, Exchange& exchange, std::string response, Clock::TimePoint now) {
    exchange.answering = true;
    exchange.output = std::move(response);
    epoll_event event{};
    event.events = EPOLLOUT;
    event.data.u64 = tag;
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, exchange.socket.get(), &event) != 0) {
        finish(tag);
        return;
    }
    writeReady(tag, exchange, now);
}

void WebGate::writeReady(std::uint64_t tag, Exchange& exchange, Clock::TimePoint now) {
    while (exchange.sent < exchange.output.size()) {
        const ssize_t sent = ::send(exchange.socket.get(), exchange.output.data() + exchange.sent,
                                    exchange.output.size() - exchange.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            exchange.sent += static_cast<std::size_t>(sent);
            exchange.deadline = now + config_.writeStallTimeout;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            finish(tag);
            return;
        }
    }
    // All of it is with the kernel: end our side, and let the peer read it before the close.
    (void)::shutdown(exchange.socket.get(), SHUT_WR);
    drain(exchange.socket.get());
    finish(tag);
}

void WebGate::finish(std::uint64_t tag) {
    exchanges_.erase(tag);
}

void WebGate::sweep(Clock::TimePoint now) {
    for (auto it = exchanges_.begin(); it != exchanges_.end();) {
        Exchange& exchange = *it->second;
        if (now < exchange.deadline) {
            ++it;
            continue;
        }
        if (!exchange.answering) {
            sendOnce(exchange.socket.get(), webroutes::refusal(408));
        }
        it = exchanges_.erase(it);
    }
}

}  // namespace termlink

#include "link/src/web/WebGate.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "link/src/Sockets.h"
#include "link/src/web/WebRoutes.h"

namespace termlink {

using consulta::common::UniqueFd;

namespace {

constexpr std::uint64_t kListenerTag = 1ull << 21;
constexpr std::uint64_t kExchangeTags = 1ull << 22;  // and up: every tag the gate gives out
constexpr int kAcceptsPerEvent = 64;
constexpr std::size_t kReadChunk = 4096;
// An honest request comes whole within milliseconds; one held open this long may give way, so
// a burst of page loads waits in the backlog rather than pushing out its own.
constexpr std::chrono::seconds kGiveWayAfter{1};

}  // namespace

struct WebGate::Exchange {
    UniqueFd socket;
    std::uint32_t address = 0;
    consulta::http::RequestReader request{webroutes::kRequestLimits};
    std::string output;
    std::size_t sent = 0;
    Clock::TimePoint since;
    Clock::TimePoint deadline;
    bool answering = false;
};

WebGate::WebGate() = default;
WebGate::~WebGate() = default;

bool WebGate::owns(std::uint64_t tag) {
    return tag >= kListenerTag;
}

std::string WebGate::start(const ServerConfig& config, int epoll) {
    // Its backlog holds a whole table's page loads while the gate takes 64 at a time.
    sockets::Listener listener =
        sockets::listenOn(config.bindAddress, config.webPort.value_or(0),
                          static_cast<int>(config.maxTerminals), epoll, kListenerTag);
    if (!listener.failure.empty()) {
        return listener.failure;
    }
    config_ = config;
    hosts_ = consulta::http::HostNames(config.webHostNames);
    epoll_ = epoll;
    port_ = listener.port;
    listener_ = std::move(listener.socket);
    return {};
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

bool WebGate::makeRoom(Clock::TimePoint now) {
    struct Held {
        std::size_t count = 0;
        std::uint64_t oldest = ~std::uint64_t{0};
        Clock::TimePoint since;
    };
    // At most kMaxExchanges entries: a constant cost, paid only when all are taken.
    std::unordered_map<std::uint32_t, Held> held;
    for (const auto& [tag, exchange] : exchanges_) {
        Held& of = held[exchange->address];
        ++of.count;
        if (tag < of.oldest) {  // tags grow with time
            of.oldest = tag;
            of.since = exchange->since;
        }
    }
    const Held* most = nullptr;
    for (const auto& [address, of] : held) {
        if (now - of.since < kGiveWayAfter) {
            continue;
        }
        if (most == nullptr || of.count > most->count ||
            (of.count == most->count && of.oldest < most->oldest)) {
            most = &of;
        }
    }
    if (most == nullptr) {
        return false;
    }
    refuse(most->oldest, 503);
    return true;
}

void WebGate::acceptReady(Clock::TimePoint now, std::vector<Upgraded>& upgraded) {
    for (int i = 0; i < kAcceptsPerEvent; ++i) {
        if (exchanges_.size() >= kMaxExchanges && !makeRoom(now)) {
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
            sockets::sendThenDrain(socket.get(), webroutes::refusal(503));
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
        exchange->since = now;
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
        case consulta::http::RequestReader::State::Reading:
            return;
        case consulta::http::RequestReader::State::Refused:
            answer(tag, exchange, webroutes::refusal(exchange.request.status(), exchange.request.reason()),
                   now);
            return;
        case consulta::http::RequestReader::State::Complete:
            break;
    }
    webroutes::Answer routed = webroutes::answer(exchange.request, hosts_, now);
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
    sockets::drainInput(exchange.socket.get());
    finish(tag);
}

void WebGate::finish(std::uint64_t tag) {
    exchanges_.erase(tag);
}

void WebGate::refuse(std::uint64_t tag, int status, std::string_view why) {
    const auto found = exchanges_.find(tag);
    if (found == exchanges_.end()) {
        return;
    }
    // One that is answering already has its status line on the way: it only goes.
    if (!found->second->answering) {
        sockets::sendThenDrain(found->second->socket.get(), webroutes::refusal(status, why));
    }
    exchanges_.erase(found);
}

void WebGate::sweep(Clock::TimePoint now) {
    const std::string why = "The request did not come whole within " +
                            std::to_string(config_.firstFrameTimeout.count()) + " seconds.";
    std::vector<std::uint64_t> overdue;
    for (const auto& [tag, exchange] : exchanges_) {
        if (now >= exchange->deadline) {
            overdue.push_back(tag);
        }
    }
    for (const std::uint64_t tag : overdue) {
        refuse(tag, 408, why);
    }
}

}  // namespace termlink

#include "link/src/TerminalServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/Utf8.h"
#include "link/src/FileLimit.h"
#include "link/src/Protocol.h"
#include "link/src/Sockets.h"

namespace termlink {

using consulta::common::UniqueFd;

namespace {

constexpr std::uint64_t kListenerTag = 1u << 20;  // above every socket number
constexpr int kEventsPerRound = 256;
constexpr int kRoundsPerPump = 4;
constexpr int kAcceptsPerPump = 1024;  // a whole table in one call after a restart
constexpr std::size_t kReadChunk = 4096;
constexpr std::chrono::seconds kSweepInterval{1};
constexpr std::size_t kOwnDescriptors = 4;  // epoll, the two listeners and the spare

// Descriptors kept for the web port's HTTP connections, which are not terminals.
std::size_t webExchanges(const ServerConfig& config) {
    return config.webPort ? WebGate::kMaxExchanges : 0;
}

UniqueFd openSpare() {
    return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

}  // namespace

TerminalServer::TerminalServer(const Clock& clock) : clock_(clock) {}

TerminalServer::~TerminalServer() {
    stop();
}

bool TerminalServer::start(const ServerConfig& config) {
    if (running()) {
        return true;
    }
    startFailure_.clear();
    webFailure_.clear();
    // Raised first, so the server's own descriptors fit too when the process is near its limit.
    const std::size_t fileLimit = raiseFileLimit(openDescriptors() + kOwnDescriptors + config.maxTerminals +
                                                 config.descriptorReserve + webExchanges(config));
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.valid()) {
        return fail(config, "epoll_create1");
    }
    sockets::Listener listener = sockets::listenOn(
        config.bindAddress, config.port, static_cast<int>(config.maxTerminals), epoll.get(), kListenerTag);
    if (!listener.failure.empty()) {
        startFailure_ = std::move(listener.failure);
        return false;
    }
    // The web terminals are an addition: without their port the terminals' port still serves.
    webFailure_ = config.webPort ? web_.start(config, epoll.get()) : std::string();
    config_ = config;
    if (!webFailure_.empty()) {
        config_.webPort.reset();  // no descriptors kept for its page loads
    }
    port_ = listener.port;
    epoll_ = std::move(epoll);
    listener_ = std::move(listener.socket);
    spare_ = openSpare();
    capacity_ = terminalCapacity(fileLimit);
    now_ = clock_.now();
    lastSweep_ = now_;
    return true;
}

bool TerminalServer::fail(const ServerConfig& config, const char* call) {
    startFailure_ = sockets::listenFailure(config.bindAddress, config.port, call);
    return false;
}

std::size_t TerminalServer::terminalCapacity(std::size_t fileLimit) const {
    // Counted once the listener and its companions are open, so they are part of what is held.
    const std::size_t kept = openDescriptors() + config_.descriptorReserve + webExchanges(config_);
    return std::min(config_.maxTerminals, fileLimit > kept ? fileLimit - kept : 0);
}

void TerminalServer::stop() {
    web_.stop();
    upgraded_.clear();
    sources_.clear();
    awaitingAnswer_ = 0;
    bySocket_.clear();
    terminals_.clear();
    marked_.clear();
    listener_.reset();
    epoll_.reset();
    spare_.reset();
    port_ = 0;
    capacity_ = 0;
}

void TerminalServer::pump() {
    if (!running()) {
        return;
    }
    now_ = clock_.now();
    epoll_event events[kEventsPerRound];
    for (int round = 0; round < kRoundsPerPump; ++round) {
        const int ready = ::epoll_wait(epoll_.get(), events, kEventsPerRound, 0);
        if (ready < 0) {
            break;  // interrupted by a signal: the caller's next call tries again
        }
        bool listenerReady = false;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.u64 == kListenerTag) {
                listenerReady = true;
            } else if (WebGate::owns(events[i].data.u64)) {
                webReady(events[i]);
            } else {
                handleEvent(events[i]);
            }
        }
        // Those that left in this pass first, so a terminal that reconnects at once finds the
        // place its old connection freed.
        closeMarked();
        const bool accepted = listenerReady && acceptReady();
        // New terminals often have their first frame waiting already: take it in this call
        // rather than a tick later.
        if (ready < kEventsPerRound && !accepted) {
            break;
        }
    }
    // Timeouts need only second accuracy; checking them on every call would make an idle
    // call cost grow with the number of terminals.
    if (now_ - lastSweep_ >= kSweepInterval) {
        lastSweep_ = now_;
        sweep(now_);
        web_.sweep(now_);
        closeMarked();
    }
}

void TerminalServer::handleEvent(const epoll_event& event) {
    Connection* terminal = find(static_cast<std::uint16_t>(event.data.u64));
    if (terminal == nullptr || terminal->closing) {
        return;
    }
    if (event.events & EPOLLERR) {
        closeLater(*terminal);
        return;
    }
    if (!terminal->readEnded && (event.events & (EPOLLIN | EPOLLHUP))) {
        readReady(*terminal);
    } else if (event.events & EPOLLHUP) {
        // Both ways ended: nothing more can reach it.
        closeLater(*terminal);
        return;
    }
    if (!terminal->closing && (event.events & EPOLLOUT)) {
        flush(*terminal);
    }
}

bool TerminalServer::acceptReady() {
    bool accepted = false;
    for (int i = 0; i < kAcceptsPerPump; ++i) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if ((errno == EMFILE || errno == ENFILE) && spare_.valid()) {
                // Out of descriptors all the same (the rest of the process took more than its
                // reserve): the connection would stay in the backlog and wake every pump. Free
                // the spare for long enough to take it and close it.
                spare_.reset();
                UniqueFd dropped(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
                dropped.reset();  // before the spare comes back: it needs that descriptor
                spare_ = openSpare();
                continue;
            }
            return accepted;
        }
        UniqueFd socket(fd);
        const std::uint32_t address = ntohl(peer.sin_addr.s_addr);
        if (const std::string_view refusal = refusalFor(address); !refusal.empty()) {
            refuse(std::move(socket), refusal);
        } else {
            admit(std::move(socket), address);
            accepted = true;
        }
    }
    return accepted;
}

std::string_view TerminalServer::refusalFor(std::uint32_t address) const {
    if (terminals_.size() >= capacity_) {
        return "server full";
    }
    if (sources_.connections(address) >= config_.connectionsAllowedFrom(address)) {
        return "too many connections";
    }
    return {};
}

Connection* TerminalServer::admit(UniqueFd socket, std::uint32_t address,
                                  std::unique_ptr<WebSocketSession> web) {
    // Without it an answer may wait for Nagle's delay: slower, still right.
    const int on = 1;
    (void)::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A fixed, small kernel buffer, so that the output limit is what decides how much is held
    // for a peer that does not read; without it the kernel grows the buffer to megabytes.
    // Refused, the kernel's own size stays: more memory for such a peer, still bounded.
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_SNDBUF, &config_.sendBufferBytes,
                       sizeof config_.sendBufferBytes);
    const std::uint16_t number = nextSocketNumber();
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = number;
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, socket.get(), &event) != 0) {
        return nullptr;  // unwatched it could never be served; closing it is all that is left
    }
    auto terminal = std::make_unique<Connection>(std::move(socket), number, address, now_,
                                                 protocol::kMaxTerminalFrame, std::move(web));
    terminal->watched = EPOLLIN;
    bySocket_[number] = terminal.get();
    sources_.connected(address);
    terminals_.push_back(std::move(terminal));
    return terminals_.back().get();
}

void TerminalServer::refuse(UniqueFd fd, std::string_view reason) {
    sockets::sendThenDrain(fd.get(), protocol::errorFrame(reason));
}

std::uint16_t TerminalServer::nextSocketNumber() {
    // At most maxTerminals numbers are taken, so this finds a free one quickly.
    do {
        lastSocket_ = static_cast<std::uint16_t>(lastSocket_ == 65535 ? 1 : lastSocket_ + 1);
    } while (bySocket_.count(lastSocket_) != 0);
    return lastSocket_;
}

void TerminalServer::readReady(Connection& terminal) {
    char buffer[kReadChunk];
    const ssize_t got = ::recv(terminal.fd(), buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return;
    }
    if (got < 0) {
        // Broken: its waiting barcodes go with it.
        closeLater(terminal);
        return;
    }
    terminal.noteHeard(now_);
    if (got == 0) {
        // The peer ended its sending side (or closed, which looks the same until an answer
        // meets its reset). What it asked for before is still answered; an unfinished frame
        // never will be.
        terminal.readEnded = true;
        watch(terminal);
        closeIfDone(terminal);
        return;
    }
    consume(terminal, std::string_view(buffer, static_cast<std::size_t>(got)));
}

void TerminalServer::consume(Connection& terminal, std::string_view bytes) {
    frames_.clear();
    const Connection::Intake intake = terminal.take(bytes, frames_);
    for (const std::string& frame : frames_) {
        handleFrame(terminal, frame);
        if (terminal.closing) {
            return;
        }
    }
    if (!intake.refusal.empty()) {
        reject(terminal, intake.refusal);
        return;
    }
    if (terminal.hasOutput()) {
        flush(terminal);  // what the WebSocket owes its peer: a pong, the answer to its close
    }
    if (intake.ended && !terminal.closing) {
        // A closed WebSocket takes no more answers; its waiting queries go with it.
        closeLater(terminal);
        return;
    }
    terminal.noteRead(now_);
}

void TerminalServer::handleFrame(Connection& terminal, std::string_view frame) {
    terminal.noteFrame(now_);
    const std::vector<std::string_view> fields = splitFields(frame);
    if (fields[0] == protocol::kQuery && fields.size() == 2) {
        if (terminal.queued >= config_.maxQueuedPerTerminal) {
            send(terminal, protocol::busyFrame(fields[1]));
            return;
        }
        sources_.queue(terminal.ip(), SourceAddresses::Query{terminal.id(), std::string(fields[1])});
        ++terminal.queued;
    } else if (fields[0] == protocol::kPing && fields.size() == 1) {
        send(terminal, protocol::pongFrame());
    } else {
        reject(terminal, "unknown command");
    }
}

bool TerminalServer::send(Connection& terminal, const std::string& frame) {
    if (!terminal.queue(frame, config_.maxOutputBytes, now_)) {
        // It does not read what it is sent; holding more for it would grow without bound.
        dropUnread(terminal);
        return false;
    }
    flush(terminal);
    return !terminal.closing;
}

void TerminalServer::flush(Connection& terminal) {
    if (terminal.flush(now_) == Connection::Flush::Failed) {
        closeLater(terminal);
        return;
    }
    watch(terminal);
    closeIfDone(terminal);
}

void TerminalServer::watch(Connection& terminal) {
    if (terminal.closing) {
        return;
    }
    const std::uint32_t wanted = (terminal.readEnded ? 0u : std::uint32_t{EPOLLIN}) |
                                 (terminal.hasOutput() ? std::uint32_t{EPOLLOUT} : 0u);
    if (wanted == terminal.watched) {
        return;
    }
    epoll_event event{};
    event.events = wanted;
    event.data.u64 = terminal.id();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, terminal.fd(), &event) != 0) {
        // Unwatched, its output would wait for the stall timeout: let it go now.
        closeLater(terminal);
        return;
    }
    terminal.watched = wanted;
}

void TerminalServer::closeIfDone(Connection& terminal) {
    if (terminal.readEnded && !terminal.closing && terminal.queued == 0 && !terminal.hasOutput() &&
        terminal.id() != awaitingAnswer_) {
        closeLater(terminal);
    }
}

void TerminalServer::reject(Connection& terminal, std::string_view reason) {
    // Past the output limit on purpose: the reason is short and the connection ends here.
    terminal.queue(protocol::errorFrame(reason), config_.maxOutputBytes + protocol::kMaxServerFrame, now_);
    terminal.queueEnd(reason);
    terminal.flush(now_);
    sockets::drainInput(terminal.fd());
    closeLater(terminal);
}

void TerminalServer::dropUnread(Connection& terminal) {
    terminal.resetOnClose();
    closeLater(terminal);
}

bool TerminalServer::frameOverdue(const Connection& terminal, Clock::TimePoint now) const {
    if (const auto since = terminal.partialSince(); since && now - *since >= config_.frameTimeout) {
        return true;
    }
    return !terminal.hadFrame() && now - terminal.connectedAt() >= config_.firstFrameTimeout;
}

void TerminalServer::sweep(Clock::TimePoint now) {
    for (const auto& owned : terminals_) {
        Connection& terminal = *owned;
        if (terminal.closing) {
            continue;
        }
        if (terminal.hasOutput() && now - terminal.lastWriteAt() >= config_.writeStallTimeout) {
            dropUnread(terminal);
        } else if (frameOverdue(terminal, now)) {
            reject(terminal, "timeout");
        } else if (terminal.hadFrame() && now - terminal.lastFrameAt() >= config_.idleTimeout) {
            reject(terminal, "idle");
        } else if (terminal.isWeb()) {
            keepAlive(terminal, now);
        }
    }
}

void TerminalServer::keepAlive(Connection& terminal, Clock::TimePoint now) {
    if (now - terminal.lastHeardAt() >= 2 * config_.webPingInterval) {
        // Two pings unanswered: the path is gone without a reset (a cable, a power cut), and
        // nothing sent now would reach it.
        dropUnread(terminal);
    } else if (now - terminal.lastPingAt() >= config_.webPingInterval) {
        terminal.queuePing(now);
        flush(terminal);
    }
}

std::optional<TerminalServer::TerminalFacts> TerminalServer::factsOf(std::uint16_t socket) const {
    const Connection* terminal = find(socket);
    if (terminal == nullptr) {
        return std::nullopt;
    }
    return TerminalFacts{terminal->isWeb(), clock_.now() - terminal->connectedAt()};
}

Connection* TerminalServer::find(std::uint16_t socket) const {
    const auto it = bySocket_.find(socket);
    return it == bySocket_.end() ? nullptr : it->second;
}

void TerminalServer::close(std::uint16_t socket) {
    const auto found = bySocket_.find(socket);
    if (found == bySocket_.end()) {
        return;
    }
    sources_.disconnected(found->second->ip(), socket);
    bySocket_.erase(found);
    // Erasing shifts the later terminals down one slot, so the table never has gaps.
    std::erase_if(terminals_, [socket](const auto& terminal) { return terminal->id() == socket; });
}

void TerminalServer::closeLater(Connection& terminal) {
    terminal.closing = true;
    marked_.push_back(terminal.id());
}

void TerminalServer::closeMarked() {
    for (const std::uint16_t socket : marked_) {
        close(socket);
    }
    marked_.clear();
}

std::optional<TerminalServer::Barcode> TerminalServer::takeBarcode() {
    // The caller is done with the barcode it took before, answered or not.
    if (Connection* previous = find(std::exchange(awaitingAnswer_, 0)); previous != nullptr) {
        closeIfDone(*previous);
        closeMarked();
    }
    while (auto next = sources_.next()) {
        Connection* terminal = find(next->socket);
        if (terminal == nullptr || terminal->closing) {
            continue;  // nobody left to answer
        }
        --terminal->queued;
        Barcode barcode{next->socket, terminal->ip(), consulta::common::utf8::toUtf16(next->barcode)};
        terminal->lastDelivered = std::move(next->barcode);
        awaitingAnswer_ = next->socket;
        return barcode;
    }
    return std::nullopt;
}

bool TerminalServer::answer(std::uint16_t socket, const std::string& frame) {
    Connection* terminal = find(socket);
    if (terminal == nullptr || terminal->closing) {
        return false;
    }
    if (socket == awaitingAnswer_) {
        awaitingAnswer_ = 0;
    }
    const bool sent = send(*terminal, frame);
    closeMarked();
    return sent;
}

bool TerminalServer::sendProduct(std::uint16_t socket, const char16_t* description, const char16_t* price) {
    const Connection* terminal = find(socket);
    return terminal != nullptr && answer(socket, protocol::foundFrame(terminal->lastDelivered, description,
                                                                      price, terminal->isWeb()));
}

bool TerminalServer::sendNotFound(std::uint16_t socket) {
    const Connection* terminal = find(socket);
    return terminal != nullptr && answer(socket, protocol::notFoundFrame(terminal->lastDelivered));
}

bool TerminalServer::sendMessage(std::uint16_t socket, const char16_t* line1, const char16_t* line2,
                                 std::int32_t time) {
    Connection* terminal = find(socket);
    if (terminal == nullptr || terminal->closing) {
        return false;
    }
    const bool sent = send(*terminal, protocol::messageFrame(line1, line2, time));
    closeMarked();
    return sent;
}

void TerminalServer::webReady(const epoll_event& event) {
    upgraded_.clear();
    web_.handle(event, now_, upgraded_);
    for (WebGate::Upgraded& upgraded : upgraded_) {
        admitWeb(std::move(upgraded));
    }
    upgraded_.clear();
}

void TerminalServer::admitWeb(WebGate::Upgraded upgraded) {
    auto session = std::make_unique<WebSocketSession>(WebSocketSession::Role::Server, &webContexts_);
    if (const std::string_view refusal = refusalFor(upgraded.address); !refusal.empty()) {
        // Refused as a TCP terminal is, in the WebSocket's own form.
        std::string bytes = std::move(upgraded.response);
        session->write(protocol::errorFrame(refusal), bytes);
        session->close(1008, refusal, bytes);
        sockets::sendThenDrain(upgraded.socket.get(), bytes);
        return;
    }
    Connection* admitted = admit(std::move(upgraded.socket), upgraded.address, std::move(session));
    if (admitted == nullptr) {
        return;
    }
    Connection& terminal = *admitted;
    terminal.queueRaw(upgraded.response, now_);
    if (!upgraded.leftover.empty()) {
        consume(terminal, upgraded.leftover);
    }
    if (!terminal.closing) {
        flush(terminal);
    }
}

std::int32_t TerminalServer::fillTable(TTABSOCK& table) const {
    table = TTABSOCK{};
    std::int32_t count = 0;
    for (const auto& terminal : terminals_) {
        if (count == TERMLINK_MAX_TERMINALS) {
            break;
        }
        table.TabSock[count] = terminal->id();
        table.TabIP[count] = terminal->ip();
        ++count;
    }
    table.NumSockConec = count;
    return count;
}

}  // namespace termlink

// The terminal server behind the exports: a single-threaded, non-blocking TCP server that
// never waits. Each pump() takes what the network has ready now (connections, frames, room
// to write) and returns; everything else is the caller's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/UniqueFd.h"
#include "link/src/Clock.h"
#include "link/src/Connection.h"
#include "link/src/ServerConfig.h"
#include "link/src/SourceAddresses.h"
#include "link/src/web/WebGate.h"
#include "link/src/web/WebSocketSession.h"
#include "link/termlink.h"

struct epoll_event;

namespace termlink {

class TerminalServer {
public:
    struct Barcode {
        std::uint16_t socket;
        std::uint32_t ip;  // host byte order
        std::u16string text;
    };

    // The clock must outlive the server.
    explicit TerminalServer(const Clock& clock);
    ~TerminalServer();
    TerminalServer(const TerminalServer&) = delete;
    TerminalServer& operator=(const TerminalServer&) = delete;

    // Starts listening; false when it cannot (address taken, no such address), and then
    // startFailure() says so for a person. A web port it cannot listen on leaves the server
    // running without web terminals, and webFailure() says why. Starting a running server
    // keeps it as it is and answers true.
    bool start(const ServerConfig& config);
    // "cannot listen on 0.0.0.0:9101: bind: Address already in use" after a start that failed:
    // where, the system call that failed, and why.
    const std::string& startFailure() const { return startFailure_; }
    // Why the web port is not listened on though configured, in startFailure()'s form; empty
    // when it is, or when none was configured.
    const std::string& webFailure() const { return webFailure_; }
    // Closes every connection and the listener and drops every waiting barcode.
    void stop();
    bool running() const { return listener_.valid(); }
    // The port actually listened on (useful when started with port 0); 0 when stopped.
    std::uint16_t port() const { return port_; }
    // How many terminals it takes while running: the configured most, or fewer when the
    // process's open-file limit leaves less room than that beside the configured reserve.
    std::size_t capacity() const { return capacity_; }
    // The web port actually listened on; 0 when stopped or configured without one.
    std::uint16_t webPort() const { return web_.port(); }

    // Does the network work that is ready now and the timeouts that are due. Bounded: at
    // most 4 rounds per call, each of up to 256 ready connections and up to 1,024 accepts (a
    // whole table after a restart); the listen backlog bounds the accepts in practice.
    void pump();

    // The next waiting barcode, in turns over the terminals' source addresses (see
    // SourceAddresses); the caller answers it before it takes the next one.
    std::optional<Barcode> takeBarcode();

    // Each queues one frame to the terminal with that socket number and writes what the
    // socket takes at once. false when no such terminal is connected (or it had to go).
    bool sendProduct(std::uint16_t socket, const char16_t* description, const char16_t* price);
    bool sendNotFound(std::uint16_t socket);
    bool sendMessage(std::uint16_t socket, const char16_t* line1, const char16_t* line2, std::int32_t time);

    // The connected terminals in connection order from slot 0, without gaps; every other
    // slot zero. Returns the count.
    std::int32_t fillTable(TTABSOCK& table) const;
    std::size_t terminalCount() const { return terminals_.size(); }
    // The terminal with that socket: whether it is a web one and how long it has been
    // connected; nothing when none is.
    struct TerminalFacts {
        bool web = false;
        Clock::TimePoint::duration connectedFor{};
    };
    std::optional<TerminalFacts> factsOf(std::uint16_t socket) const;

private:
    // Says why listening on the configured address failed (errno from `call`); false.
    bool fail(const ServerConfig& config, const char* call);
    // How many terminals fit in `fileLimit` beside what the process holds and its reserve.
    std::size_t terminalCapacity(std::size_t fileLimit) const;
    void handleEvent(const epoll_event& event);
    // True when a terminal was taken in.
    bool acceptReady();
    // The connection taken in; nullptr when it could not be watched (it is closed then).
    Connection* admit(consulta::common::UniqueFd socket, std::uint32_t address,
                      std::unique_ptr<WebSocketSession> web = nullptr);
    // Why a new connection from `address` cannot be taken now; empty when it can.
    std::string_view refusalFor(std::uint32_t address) const;
    // An event of the web port; what it upgraded joins the terminals.
    void webReady(const epoll_event& event);
    void admitWeb(WebGate::Upgraded upgraded);
    void refuse(consulta::common::UniqueFd fd, std::string_view reason);
    std::uint16_t nextSocketNumber();
    void readReady(Connection& terminal);
    void consume(Connection& terminal, std::string_view bytes);
    void handleFrame(Connection& terminal, std::string_view frame);
    bool send(Connection& terminal, const std::string& frame);
    bool answer(std::uint16_t socket, const std::string& frame);
    void flush(Connection& terminal);
    // Registers the events it waits for now: input until its peer ended sending, output
    // while some waits.
    void watch(Connection& terminal);
    // A peer that ended its sending side goes once nothing it asked for is left to send.
    void closeIfDone(Connection& terminal);
    void reject(Connection& terminal, std::string_view reason);
    // It does not take what it is sent: it goes at once, with a reset.
    void dropUnread(Connection& terminal);
    void sweep(Clock::TimePoint now);
    // A web terminal's ping when one is due, or its end when two went unanswered.
    void keepAlive(Connection& terminal, Clock::TimePoint now);
    // A frame begun and not finished in time, or no first frame in time after connecting.
    bool frameOverdue(const Connection& terminal, Clock::TimePoint now) const;
    Connection* find(std::uint16_t socket) const;
    // Marks it to go at the end of the current event, when no reference to it is held.
    void closeLater(Connection& terminal);
    void close(std::uint16_t socket);
    void closeMarked();

    const Clock& clock_;
    ServerConfig config_;
    consulta::common::UniqueFd epoll_;
    consulta::common::UniqueFd listener_;
    consulta::common::UniqueFd
        spare_;  // given up for a moment to refuse a connection when out of descriptors
    std::uint16_t port_ = 0;
    std::size_t capacity_ = 0;
    std::string startFailure_;
    std::string webFailure_;
    // Kept across restarts: a number comes back only after all others were used, so an
    // answer meant for a terminal that left never reaches one that came later.
    std::uint16_t lastSocket_ = 0;
    WebSocketContexts webContexts_;  // before the terminals, whose sessions borrow from it
    std::vector<std::unique_ptr<Connection>> terminals_;  // connection order = table order
    std::unordered_map<std::uint16_t, Connection*> bySocket_;
    SourceAddresses sources_;
    // The terminal whose barcode the caller holds now: it stays until answered (or until the
    // caller takes the next barcode), even when its peer has ended its sending side.
    std::uint16_t awaitingAnswer_ = 0;
    std::vector<std::string> frames_;  // scratch, reused between reads
    std::vector<std::uint16_t> marked_;
    WebGate web_;
    std::vector<WebGate::Upgraded> upgraded_;  // scratch, reused between web events
    Clock::TimePoint now_{};
    Clock::TimePoint lastSweep_{};
};

}  // namespace termlink

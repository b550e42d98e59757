// The terminal server behind the exports: a single-threaded, non-blocking TCP server that
// never waits. Each pump() takes what the network has ready now (connections, frames, room
// to write) and returns; everything else is the caller's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Clock.h"
#include "Connection.h"
#include "ServerConfig.h"
#include "UniqueFd.h"
#include "termlink.h"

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

    // Starts listening; false when it cannot (address taken, no such address). Starting a
    // running server keeps it as it is and answers true.
    bool start(const ServerConfig& config);
    // Closes every connection and the listener and drops every waiting barcode.
    void stop();
    bool running() const { return listener_.valid(); }
    // The port actually listened on (useful when started with port 0); 0 when stopped.
    std::uint16_t port() const { return port_; }

    // Does the network work that is ready now and the timeouts that are due. Bounded: at
    // most a few hundred events per call.
    void pump();

    // The oldest waiting barcode of any terminal, in the order the server read them.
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

private:
    struct Waiting {
        std::uint16_t socket;
        std::string barcode;
    };

    // Each true when a terminal was taken in.
    bool handleEvent(const epoll_event& event);
    bool acceptReady();
    void refuse(consulta::common::UniqueFd fd);
    std::uint16_t nextSocketNumber();
    void readReady(Connection& terminal);
    void handleFrame(Connection& terminal, std::string_view frame);
    bool send(Connection& terminal, const std::string& frame);
    void flush(Connection& terminal);
    void reject(Connection& terminal, std::string_view reason);
    void sweep(Clock::TimePoint now);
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
    // Kept across restarts: a number comes back only after all others were used, so an
    // answer meant for a terminal that left never reaches one that came later.
    std::uint16_t lastSocket_ = 0;
    std::vector<std::unique_ptr<Connection>> terminals_;  // connection order = table order
    std::unordered_map<std::uint16_t, Connection*> bySocket_;
    std::deque<Waiting> waiting_;
    std::vector<std::string> frames_;  // scratch, reused between reads
    std::vector<std::uint16_t> marked_;
    Clock::TimePoint now_{};
    Clock::TimePoint lastSweep_{};
};

}  // namespace termlink

// A fixture for tests of the terminal server on real loopback sockets, driven by a clock the
// test moves: the server, terminals joined from any 127.x.y.z host, and the caller's side of
// taking and answering queries.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/src/ServerConfig.h"
#include "link/src/TerminalServer.h"
#include "tests/link/ManualClock.h"
#include "tests/link/TestTerminal.h"

namespace consulta::testing {

inline constexpr std::uint32_t kFirstHost = 0x7F000001u;  // 127.0.0.1

class LoopbackServerTest : public ::testing::Test {
protected:
    // Listens on a port of 127.0.0.1 the system picks.
    void start(std::size_t maxTerminals = 1024) {
        config_.bindAddress = kFirstHost;
        config_.port = 0;
        config_.maxTerminals = maxTerminals;
        ASSERT_TRUE(server_.start(config_));
    }
    void pump() { server_.pump(); }
    // A terminal from `host` that the server has taken in and heard from.
    std::unique_ptr<TestTerminal> join(std::uint32_t host = 0) {
        auto terminal = std::make_unique<TestTerminal>(server_.port(), 0, host);
        EXPECT_TRUE(terminal->connected());
        fence(*terminal);
        return terminal;
    }
    void fence(TestTerminal& terminal) {
        testing::fence(terminal, [&] { pump(); });
    }
    // The socket number of the terminal that joined last.
    std::uint16_t lastSocket() const {
        TTABSOCK table;
        const std::int32_t count = server_.fillTable(table);
        return static_cast<std::uint16_t>(table.TabSock[count - 1]);
    }
    // Takes the next query, waiting for one, and answers it as not found; its barcode.
    std::string answerNext() {
        std::optional<termlink::TerminalServer::Barcode> next;
        if (!pumpUntil([&] { pump(); }, [&] { return (next = server_.takeBarcode()).has_value(); })) {
            return "(none)";
        }
        server_.sendNotFound(next->socket);
        return std::string(next->text.begin(), next->text.end());
    }
    // The barcodes of the next `count` queries the caller takes, one per tick.
    std::vector<std::string> take(std::size_t count) {
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < count; ++i) {
            pump();
            const auto next = server_.takeBarcode();
            taken.push_back(next ? std::string(next->text.begin(), next->text.end()) : "(none)");
        }
        return taken;
    }

    ManualClock clock_;
    termlink::TerminalServer server_{clock_};
    termlink::ServerConfig config_;
};

}  // namespace consulta::testing

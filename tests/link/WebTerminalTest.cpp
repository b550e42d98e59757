// The web port on real loopback sockets, without a browser: the page and the refusals of
// HTTP, the switch to WebSocket, every frame over it, bad frames, slow and greedy peers, and
// web terminals held to the same limits as the TCP ones, on a clock the test moves.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/src/ServerConfig.h"
#include "link/src/TerminalServer.h"
#include "link/src/web/ClientHandshake.h"
#include "link/src/web/WebSocketSession.h"
#include "tests/link/ManualClock.h"
#include "tests/link/TestTerminal.h"

using namespace std::chrono_literals;

using namespace consulta::testing;

using termlink::ClientHandshake;
using termlink::ServerConfig;
using termlink::TerminalServer;
using termlink::WebSocketSession;

namespace {

// What the server sent a raw HTTP peer until it closed (or the wait ran out).
std::string answerTo(TestTerminal& peer, const std::function<void()>& pump,
                     std::chrono::milliseconds timeout = 2s) {
    std::string seen;
    char chunk[4096];
    bool closed = false;
    // The server runs in pump() on this thread, so a blocking read would wait for an answer that
    // nobody is producing. Each round lets the server work once and then drains what has come.
    pumpUntil(
        pump,
        [&] {
            for (;;) {
                const ssize_t got = ::recv(peer.fd(), chunk, sizeof chunk, MSG_DONTWAIT);
                if (got > 0) {
                    seen.append(chunk, static_cast<std::size_t>(got));
                    continue;
                }
                // A reset counts as closed too, while a socket that is merely empty sends the loop
                // back for another pump.
                closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                return closed;
            }
        },
        timeout);
    // On timeout this is what had come so far, which suits a connection that stays open after a
    // switch.
    return seen;
}

// Without a line ending find gives npos and the whole text comes back, so an empty answer simply
// fails the comparison.
std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// A web terminal as a test plays it: the handshake, then frames as WebSocket text messages.
class WebPeer {
public:
    WebPeer(std::uint16_t port, const std::string& origin = {}, std::uint32_t source = 0)
        : tcp_(port, 0, source),
          handshake_("127.0.0.1:" + std::to_string(port), "/terminal", origin),
          session_(WebSocketSession::Role::Client),
          parser_(2048) {}

    // Sends the request and reads the answer's head; true once switched.
    bool open(const std::function<void()>& pump) {
        tcp_.send(handshake_.request());
        // Stops when the connection ends as well as when the answer is judged, so a refusal does
        // not cost the full timeout.
        pumpUntil(pump, [&] { return readSome() || handshake_.state() != ClientHandshake::State::Reading; });
        return handshake_.state() == ClientHandshake::State::Accepted;
    }
    ClientHandshake& handshake() { return handshake_; }

    void sendText(std::string_view message) {
        std::string bytes;
        // The session takes a frame with the line feed that ends it, so one is added; it does not
        // travel in the message.
        session_.write(std::string(message) + "\n", bytes);
        tcp_.send(bytes);
    }
    void sendBytes(std::string_view bytes) { tcp_.send(bytes); }
    // A client frame of `opcode` as wslay would not write it (binary, say), masked.
    void sendFrame(std::uint8_t opcode, std::string_view payload) {
        std::string frame;
        // 0x80 marks a final fragment here and a masked payload in the next byte. PING with opcode
        // 2 becomes 82 84, the mask 01 02 03 04, then 51 4B 4D 43, as P (50) xor 01 is 51.
        frame += static_cast<char>(0x80 | opcode);
        frame += static_cast<char>(0x80 | payload.size());  // payloads under 126 bytes only
        const char mask[4] = {1, 2, 3, 4};
        frame.append(mask, 4);
        for (std::size_t i = 0; i < payload.size(); ++i) {
            frame += static_cast<char>(payload[i] ^ mask[i % 4]);
        }
        tcp_.send(frame);
    }

    // The next frame the server sent, as one text message; nothing when none came in time or
    // the connection ended.
    std::optional<std::string> next(const std::function<void()>& pump) {
        // Frames already read come first, also after the connection has ended. readSome() is asked
        // only when none is waiting, and its true ends the wait early because no more can come.
        pumpUntil(pump, [&] { return !frames_.empty() || readSome(); });
        if (frames_.empty()) {
            return std::nullopt;
        }
        std::string frame = frames_.front();
        frames_.erase(frames_.begin());
        return frame;
    }
    // Reads until the server ends the WebSocket; true when it did in time.
    bool waitEnded(const std::function<void()>& pump, std::chrono::milliseconds timeout = 2s) {
        // Goes by the end of the TCP connection, not by the close frame, whose code is kept on the
        // way.
        return pumpUntil(
            pump, [&] { return readSome(); }, timeout);
    }
    bool ended() const { return ended_; }
    std::uint16_t closeCode() const { return closeCode_; }
    const std::vector<std::string>& frames() const { return frames_; }

private:
    // True once the connection has ended.
    bool readSome() {
        char chunk[4096];
        // Drains the socket, since one pump can bring several messages. Asking again after the end
        // still answers true.
        for (;;) {
            const ssize_t got = ::recv(tcp_.fd(), chunk, sizeof chunk, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                ended_ = true;
                return true;
            }
            if (got < 0) {
                return ended_;
            }
            take(std::string_view(chunk, static_cast<std::size_t>(got)));
        }
    }
    void take(std::string_view bytes) {
        // Until the server has switched, the bytes belong to the HTTP answer. The read that
        // completes it may carry the first WebSocket bytes behind the head, and these go on to the
        // session at once.
        if (handshake_.state() == ClientHandshake::State::Reading) {
            if (handshake_.feed(bytes) != ClientHandshake::State::Accepted) {
                return;
            }
            // Kept in a member because bytes is only a view: a view of the temporary string would
            // dangle on the next line.
            bytes = leftover_ = std::string(handshake_.leftover());
        }
        noteClose(bytes);
        std::string replies;
        // Whatever the session puts into replies is dropped, so after the handshake nothing goes
        // out but what a test sends.
        session_.read(bytes, parser_, frames_, replies);
    }
    // The close frame's code, read off the bytes (server frames are not masked).
    void noteClose(std::string_view bytes) {
        // 0x88 is a final fragment with opcode 8, the close. Its payload starts with the code,
        // high byte first: 88 02 03 F0 gives 0x03F0, which is 1008. A close with an empty payload
        // leaves closeCode_ as it was.
        const std::size_t at = bytes.find('\x88');
        if (at != std::string_view::npos && at + 3 < bytes.size() && bytes[at + 1] >= 2) {
            closeCode_ = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at + 2]) << 8) |
                                                    static_cast<unsigned char>(bytes[at + 3]));
        }
    }

    TestTerminal tcp_;
    ClientHandshake handshake_;
    WebSocketSession session_;
    termlink::FrameParser parser_;
    std::vector<std::string> frames_;
    std::string leftover_;
    bool ended_ = false;
    std::uint16_t closeCode_ = 0;
};

class WebTerminalTest : public ::testing::Test {
protected:
    // Sets the address and both ports over whatever the test passes; port 0 has the kernel choose,
    // so runs side by side do not collide. A test that needs other limits calls server_.stop()
    // first, because SetUp() has started the server already.
    void start(ServerConfig config = {}) {
        config.bindAddress = 0x7F000001u;
        config.port = 0;
        config.webPort = 0;
        ASSERT_TRUE(server_.start(config)) << server_.startFailure();
        ASSERT_NE(server_.webPort(), 0);
    }
    void SetUp() override { start(); }

    std::function<void()> pump() {
        return [this] { server_.pump(); };
    }
    std::unique_ptr<WebPeer> joinWeb(std::uint32_t source = 0) {
        auto peer = std::make_unique<WebPeer>(server_.webPort(), std::string(), source);
        // Expects the switch alone. A terminal beyond a limit also gets this far and learns of its
        // refusal in an ERROR frame afterwards.
        EXPECT_TRUE(peer->open(pump())) << peer->handshake().refusal();
        return peer;
    }
    std::string request(std::string_view bytes, std::uint32_t source = 0) {
        TestTerminal peer(server_.webPort(), 0, source);
        peer.send(bytes);
        return answerTo(peer, pump());
    }
    // A TCP terminal on the other port, asked and answered after the web side's trouble.
    void expectTcpServed() {
        TestTerminal terminal(server_.port());
        terminal.send("QUERY\t789\n");
        std::optional<TerminalServer::Barcode> got;
        // Takes the first barcode it gets, so queries of other terminals have to be taken before
        // this is called.
        ASSERT_TRUE(pumpUntil(pump(), [&] { return (got = server_.takeBarcode()).has_value(); }));
        ASSERT_TRUE(server_.sendNotFound(got->socket));
        // No pump runs between the answer and this read, so the answer must be on the socket once
        // sendNotFound() returns.
        ASSERT_EQ(terminal.readFrame(), "NOTFOUND\t789");
    }
    TerminalServer::Barcode takeBarcode() {
        std::optional<TerminalServer::Barcode> got;
        EXPECT_TRUE(pumpUntil(pump(), [&] { return (got = server_.takeBarcode()).has_value(); }));
        // After a timeout the test has already failed; an empty barcode lets the caller go on
        // without reading an empty optional.
        return got.value_or(TerminalServer::Barcode{});
    }
    void advance(std::chrono::seconds by) {
        // Moves in steps of one second with a pump after each, so a timeout is acted on in its own
        // second instead of after one big jump.
        for (auto done = 0s; done < by; done += 1s) {
            clock_.advance(1s);
            server_.pump();
        }
    }

    // Declared before server_, which is constructed with it: members are built in this order and
    // destroyed in reverse.
    ManualClock clock_;
    TerminalServer server_{clock_};
};

// Leaves out the version header, which the caller gives in extra together with other lines, each
// ended by CRLF; the last CRLF closes the head. Connection holds a list, so the server has to find
// Upgrade among its entries.
std::string upgradeRequest(std::string_view path, std::string_view extra) {
    return "GET " + std::string(path) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" +
           std::string(extra) + "\r\n";
}

TEST_F(WebTerminalTest, ThePageIsServedWholeFromTheLibraryAtTheRootWithAnyQuery) {
    for (const char* target : {"/", "/?tempo=8", "/?tempo=3&voz=1"}) {
        const std::string answer =
            request(std::string("GET ") + target + " HTTP/1.1\r\nHost: 10.0.0.1:9102\r\n\r\n");
        SCOPED_TRACE(target);
        ASSERT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
        // The 4 skips the CRLF CRLF before the body. The length announced must equal what really
        // came, so a page cut short fails here.
        const std::size_t body = answer.find("\r\n\r\n") + 4;
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(answer.size() - body) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
        EXPECT_NE(answer.find("Passe o código de barras no leitor", body), std::string::npos);
        // Nothing from outside: a shop's network may have no internet.
        EXPECT_EQ(answer.find("http://", body), std::string::npos);
        EXPECT_EQ(answer.find("https://", body), std::string::npos);
    }
    EXPECT_EQ(server_.terminalCount(), 0u);
}

// Everything but the page and the switch is refused, each with its own status and a line why.
TEST_F(WebTerminalTest, EveryOtherRequestGetsItsRefusal) {
    const std::string longHeader = "X-Filler: " + std::string(9000, 'a') + "\r\n";
    // The third origin starts with the Host value after its scheme and then goes on, so comparing
    // a prefix would let it through. A missing upgrade and an old version share 426, and 3000
    // characters in the target are told apart from 9000 in a header.
    const struct {
        std::string request;
        std::string status;
    } cases[] = {
        {"GET /favicon.ico HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /index.html HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /../etc/passwd HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405 Method Not Allowed"},
        {"HEAD / HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /terminal HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 426 Upgrade Required"},
        {upgradeRequest("/terminal", "Sec-WebSocket-Version: 8\r\n"), "HTTP/1.1 426 Upgrade Required"},
        {upgradeRequest("/terminal", "Sec-WebSocket-Version: 13\r\nOrigin: http://evil.example\r\n"),
         "HTTP/1.1 403 Forbidden"},
        {upgradeRequest("/terminal", "Sec-WebSocket-Version: 13\r\nOrigin: null\r\n"),
         "HTTP/1.1 403 Forbidden"},
        {upgradeRequest("/terminal",
                        "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1.evil.example\r\n"),
         "HTTP/1.1 403 Forbidden"},
        {"GET /terminal HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: short\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"GET /" + std::string(3000, 'a') + " HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 414 URI Too Long"},
        {"GET / HTTP/1.1\r\nHost: h\r\n" + longHeader + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.request.substr(0, 80));
        const std::string answer = request(each.request);
        EXPECT_EQ(statusLine(answer), each.status);
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
    }
    EXPECT_EQ(server_.terminalCount(), 0u);
    expectTcpServed();
}

TEST_F(WebTerminalTest, TheSwitchTakesThePagesOwnOriginOrNone) {
    const std::string host = "127.0.0.1:" + std::to_string(server_.webPort());
    // The last one differs in the case of the scheme alone and must match too.
    for (const std::string& origin : {std::string(), "http://" + host, "HTTP://" + host}) {
        SCOPED_TRACE(origin);
        WebPeer peer(server_.webPort(), origin);
        ASSERT_TRUE(peer.open(pump())) << peer.handshake().refusal();
        EXPECT_EQ(peer.handshake().status(), 101);
    }
    WebPeer other(server_.webPort(), "http://192.168.1.99:9102");
    EXPECT_FALSE(other.open(pump()));
    EXPECT_EQ(other.handshake().refusal(),
              "403 Forbidden: A web terminal must be opened from this server's own page.");
}

// A web terminal is a terminal: listed, asked, answered, sent messages, told BUSY, each frame
// one text message without its line break.
TEST_F(WebTerminalTest, EveryFrameGoesOverTheWebSocketAsOneMessage) {
    auto web = joinWeb();
    ASSERT_TRUE(pumpUntil(pump(), [&] { return server_.terminalCount() == 1; }));
    TTABSOCK table{};
    ASSERT_EQ(server_.fillTable(table), 1);
    EXPECT_EQ(table.TabIP[0], 0x7F000001u);

    web->sendText("PING");
    EXPECT_EQ(web->next(pump()), "PONG");

    web->sendText("QUERY\t789");
    const auto found = takeBarcode();
    EXPECT_EQ(found.text, u"789");
    // The table and the barcode name the same terminal by the same number, which is what the sends
    // below take.
    EXPECT_EQ(found.socket, static_cast<std::uint16_t>(table.TabSock[0]));
    ASSERT_TRUE(server_.sendProduct(found.socket, u"CAFÉ BOM", u"12,9"));
    EXPECT_EQ(web->next(pump()), "FOUND\t789\tCAFÉ BOM\t12,9");

    web->sendText("QUERY\t000");
    ASSERT_TRUE(server_.sendNotFound(takeBarcode().socket));
    EXPECT_EQ(web->next(pump()), "NOTFOUND\t000");

    // The tab inside the text arrives as a space: sent as it is, it would read as one more field.
    ASSERT_TRUE(server_.sendMessage(found.socket, u"Promoção", u"hoje\tsó", 5));
    EXPECT_EQ(web->next(pump()), "MSG\tPromoção\thoje só\t5");

    // None of these is taken, so four wait and the fifth is turned down with its own barcode.
    for (int i = 1; i <= 5; ++i) {
        web->sendText("QUERY\t" + std::to_string(i));
    }
    EXPECT_EQ(web->next(pump()), "BUSY\t5");
    EXPECT_FALSE(web->ended());
}

TEST_F(WebTerminalTest, ABadFrameEndsOnlyItsWebTerminalWithTheSameReasons) {
    const struct {
        const char* what;
        std::string message;
        std::string error;
    } cases[] = {
        {"too long", "QUERY\t" + std::string(600, '7'), "ERROR\tframe too long"},
        {"line break inside", "QUERY\t78\n9", "ERROR\tcontrol character"},
        {"carriage return last", "PING\r", "ERROR\tcontrol character"},
        {"format character", "QUERY\t78\u202E9", "ERROR\tformat character"},
        {"unknown command", "HELLO", "ERROR\tunknown command"},
        {"lower case", "ping", "ERROR\tunknown command"},
    };
    // Stays connected through the whole test, to show at the end that the bad ones took nobody
    // with them.
    auto good = joinWeb();
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        auto bad = joinWeb();
        bad->sendText(each.message);
        EXPECT_EQ(bad->next(pump()), each.error);
        EXPECT_TRUE(bad->waitEnded(pump()));
        EXPECT_EQ(bad->closeCode(), 1008);
    }
    auto binary = joinWeb();
    binary->sendFrame(0x2, "PING");
    EXPECT_EQ(binary->next(pump()), "ERROR\tbinary message");
    // Bytes a text message may not hold at all: the WebSocket's own close, 1007.
    auto broken = joinWeb();
    // C3 opens a two-byte character and 28 cannot continue it, so this is not UTF-8.
    broken->sendFrame(0x1, "QUERY\t\xC3\x28");
    EXPECT_TRUE(broken->waitEnded(pump()));
    EXPECT_EQ(broken->closeCode(), 1007);
    // Not masked, as no client may send: a protocol error, 1002.
    auto plain = joinWeb();
    // 81 04 is a final text frame of 4 bytes without the mask bit; the 6 counts those two bytes
    // and PING.
    plain->sendBytes(std::string("\x81\x04PING", 6));
    EXPECT_TRUE(plain->waitEnded(pump()));
    EXPECT_EQ(plain->closeCode(), 1002);

    ASSERT_TRUE(pumpUntil(pump(), [&] { return server_.terminalCount() == 1; }));
    good->sendText("PING");
    EXPECT_EQ(good->next(pump()), "PONG");
    expectTcpServed();
}

TEST_F(WebTerminalTest, AWebTerminalThatClosesLeavesWithItsQueries) {
    auto web = joinWeb();
    web->sendText("QUERY\t789");
    std::string close;
    // A close frame with code 1001 (going away), masked as a client sends it.
    web->sendFrame(0x8, std::string("\x03\xE9", 2));
    EXPECT_TRUE(web->waitEnded(pump()));
    EXPECT_EQ(web->closeCode(), 1001);  // the server answers the close with its code
    EXPECT_EQ(server_.terminalCount(), 0u);
    EXPECT_FALSE(server_.takeBarcode().has_value());
}

// The same per-address limit and table size as the TCP port, refused with the same ERROR.
TEST_F(WebTerminalTest, WebAndTcpTerminalsShareTheLimits) {
    server_.stop();
    ServerConfig config;
    config.maxPerLoopbackAddress = 2;
    config.maxTerminals = 3;
    start(config);
    // With two places for an address, this one and the web terminal below fill those of the second
    // host, and the third is refused.
    TestTerminal tcp(server_.port(), 0, kSecondHost);
    ASSERT_TRUE(pumpUntil(pump(), [&] { return server_.terminalCount() == 1; }));
    auto web = joinWeb(kSecondHost);
    auto third = joinWeb(kSecondHost);
    EXPECT_EQ(third->next(pump()), "ERROR\ttoo many connections");
    EXPECT_TRUE(third->waitEnded(pump()));

    auto other = joinWeb(kThirdHost);
    ASSERT_TRUE(pumpUntil(pump(), [&] { return server_.terminalCount() == 3; }));
    // The third host holds one place of its two, so the full table of three is what refuses this
    // one.
    auto full = joinWeb(kThirdHost);
    EXPECT_EQ(full->next(pump()), "ERROR\tserver full");
    web->sendText("PING");
    EXPECT_EQ(web->next(pump()), "PONG");
}

TEST_F(WebTerminalTest, AWebTerminalKeepsTheTimeoutsOfATcpOne) {
    auto silent = joinWeb();
    auto talking = joinWeb();
    talking->sendText("PING");
    EXPECT_EQ(talking->next(pump()), "PONG");
    // silent has sent no frame since it joined and talking has sent one; eleven seconds end the
    // first with a timeout.
    advance(11s);
    EXPECT_EQ(silent->next(pump()), "ERROR\ttimeout");
    EXPECT_TRUE(silent->waitEnded(pump()));
    EXPECT_FALSE(talking->ended());
}

// A slowloris holds only its own connection, for 10 seconds; one address holds at most 8 such,
// and page loads from elsewhere go on meanwhile.
TEST_F(WebTerminalTest, SlowHttpPeersCostOnlyTheirOwnConnections) {
    server_.stop();
    ServerConfig config;
    config.maxPerLoopbackAddress = 8;  // as a host of the network, which may hold 8 requests
    start(config);
    std::vector<std::unique_ptr<TestTerminal>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<TestTerminal>(server_.webPort(), 0, kSecondHost));
        slow.back()->send("GET / HTTP/1.1\r\nHo");
    }
    TestTerminal ninth(server_.webPort(), 0, kSecondHost);
    EXPECT_EQ(statusLine(answerTo(ninth, pump())), "HTTP/1.1 503 Service Unavailable");

    // Nine seconds pass here and two more below, 11 in all, so the slow requests are still open
    // during these page loads and past their 10 seconds afterwards.
    for (int second = 0; second < 9; ++second) {
        for (auto& peer : slow) {
            peer->send("s");  // a byte a second keeps no request alive past its 10 seconds
        }
        advance(1s);
        EXPECT_EQ(statusLine(request("GET / HTTP/1.1\r\nHost: h\r\n\r\n", kThirdHost)), "HTTP/1.1 200 OK");
    }
    auto web = joinWeb(kThirdHost);
    advance(2s);
    for (auto& peer : slow) {
        EXPECT_EQ(statusLine(answerTo(*peer, pump())), "HTTP/1.1 408 Request Timeout");
    }
    web->sendText("PING");
    EXPECT_EQ(web->next(pump()), "PONG");
    expectTcpServed();
}

TEST_F(WebTerminalTest, ASwitchWithItsFirstFramesInTheSamePacketIsServed) {
    std::string frames;
    WebSocketSession client(WebSocketSession::Role::Client);
    client.write("PING\n", frames);
    ClientHandshake handshake("127.0.0.1", "/terminal");
    TestTerminal tcp(server_.webPort());
    tcp.send(handshake.request() + frames);
    // The connection stays open after the switch, so answerTo() runs until this timeout; half a
    // second is enough for the answer on loopback.
    const std::string answer = answerTo(tcp, pump(), 500ms);
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 101 Switching Protocols");
    // 81 04 is an unmasked final text frame of 4 bytes, the answer to the PING that came in with
    // the request.
    EXPECT_EQ(answer.substr(answer.size() - 6), std::string("\x81\x04PONG", 6));
}

TEST(WebPortConfigTest, TheWebPortComesFromTheEnvironment) {
    // A port of nullopt beside an empty error means web terminals are switched off, not that the
    // value was refused.
    const struct {
        const char* value;
        std::optional<std::uint16_t> port;
        const char* error;
    } cases[] = {
        {nullptr, 9102, ""},
        {"9200", 9200, ""},
        {"0", std::nullopt, ""},
        {"70000", std::nullopt,
         "TERMLINK_WEB_PORT is not a port (1-65535, or 0 for no web terminals): 70000"},
        {"web", std::nullopt, "TERMLINK_WEB_PORT is not a port (1-65535, or 0 for no web terminals): web"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.value == nullptr ? "unset" : each.value);
        if (each.value == nullptr) {
            ::unsetenv("TERMLINK_WEB_PORT");
        } else {
            ::setenv("TERMLINK_WEB_PORT", each.value, 1);
        }
        std::string error;
        const auto config = ServerConfig::fromEnvironment(error);
        EXPECT_EQ(error, each.error);
        // A refused value gives no configuration, an accepted one its port.
        ASSERT_EQ(config.has_value(), *each.error == '\0');
        if (config) {
            EXPECT_EQ(config->webPort, each.port);
        }
    }
    ::setenv("TERMLINK_WEB_PORT", "0", 1);
}

TEST(WebPortStartTest, ATakenWebPortFailsTheStartAndSaysWhich) {
    ManualClock clock;
    TerminalServer holder(clock);
    ServerConfig config;
    config.bindAddress = 0x7F000001u;
    config.port = 0;
    config.webPort = 0;
    ASSERT_TRUE(holder.start(config));
    TerminalServer second(clock);
    // Only the web port is taken; port stays 0 and is chosen anew, so the failure must name the
    // web port's address.
    config.webPort = holder.webPort();
    EXPECT_FALSE(second.start(config));
    EXPECT_EQ(second.startFailure(), "cannot listen on 127.0.0.1:" + std::to_string(holder.webPort()) +
                                         ": bind: Address already in use");
    // The terminals' port could be opened, yet the server must not be left running on it alone.
    EXPECT_FALSE(second.running());
}

}  // namespace

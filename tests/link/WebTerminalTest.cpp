// The web port on real loopback sockets, without a browser: the page and the refusals of
// HTTP, the switch to WebSocket, every frame over it, bad frames, slow and greedy peers, and
// web terminals held to the same limits as the TCP ones, on a clock the test moves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
        return pumpUntil(
            pump, [&] { return readSome(); }, timeout);
    }
    bool ended() const { return ended_; }
    std::uint16_t closeCode() const { return closeCode_; }
    // Sends what its WebSocket owes the server (the pongs to its pings), as a browser does.
    void answerPings() {
        readSome();
        tcp_.send(replies_);
        replies_.clear();
    }
    std::size_t pingsSeen() const { return pings_; }
    const std::vector<std::string>& frames() const { return frames_; }

private:
    // True once the connection has ended.
    bool readSome() {
        char chunk[4096];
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
        if (handshake_.state() == ClientHandshake::State::Reading) {
            if (handshake_.feed(bytes) != ClientHandshake::State::Accepted) {
                return;
            }
            bytes = leftover_ = std::string(handshake_.leftover());
        }
        noteClose(bytes);
        pings_ += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\x89'));
        session_.read(bytes, parser_, frames_, replies_);
    }
    // The close frame's code, read off the bytes (server frames are not masked).
    void noteClose(std::string_view bytes) {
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
    std::string replies_;
    std::size_t pings_ = 0;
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
            request(std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1:9102\r\n\r\n");
        SCOPED_TRACE(target);
        ASSERT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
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

// Everything but the page and the switch is refused, each with its own status and a line why;
// where the RFCs say a server must refuse, it does, rather than guess which header is meant.
// The reader's own rules are tested in tests/http; two of them here show its refusal and its
// line reach the wire.
TEST_F(WebTerminalTest, EveryOtherRequestGetsItsRefusal) {
    const std::string longHeader = "X-Filler: " + std::string(9000, 'a') + "\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const struct {
        std::string request;
        std::string status;
        std::string why;  // the body's line, when the case has its own
    } cases[] = {
        {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"GET /../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.1 405 Method Not Allowed", "Only GET and HEAD are answered here."},
        {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "The request has no Host."},
        {"HELLO\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
        {upgradeRequest("/terminal", "Sec-WebSocket-Version: 13\r\n" + key), "HTTP/1.1 400 Bad Request",
         "The request has two Sec-WebSocket-Key headers."},
        {"GET /terminal HTTP/1.0\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + key +
             "Sec-WebSocket-Version: 13\r\n\r\n",
         "HTTP/1.1 400 Bad Request", "A WebSocket needs HTTP/1.1."},
        {"GET /terminal HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 426 Upgrade Required", ""},
        {upgradeRequest("/terminal", "Sec-WebSocket-Version: 8\r\n"), "HTTP/1.1 426 Upgrade Required", ""},
        {upgradeRequest("/terminal", "Sec-WebSocket-Version: 13\r\nOrigin: http://evil.example\r\n"),
         "HTTP/1.1 403 Forbidden", ""},
        {upgradeRequest("/terminal", "Sec-WebSocket-Version: 13\r\nOrigin: null\r\n"),
         "HTTP/1.1 403 Forbidden", ""},
        {upgradeRequest("/terminal",
                        "Sec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1.evil.example\r\n"),
         "HTTP/1.1 403 Forbidden", ""},
        {"GET /terminal HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: short\r\n\r\n",
         "HTTP/1.1 400 Bad Request", ""},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + longHeader + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", "The request's head is longer than 8192 bytes."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.request.substr(0, 80));
        const std::string answer = request(each.request);
        EXPECT_EQ(statusLine(answer), each.status);
        EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos);
        if (!each.why.empty()) {
            EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), each.why + "\n");
        }
    }
    EXPECT_EQ(server_.terminalCount(), 0u);
    expectTcpServed();
}

// HEAD asks for GET's head: the same status and length, and not a byte after it.
TEST_F(WebTerminalTest, HeadIsAnsweredAsGetWithoutItsBody) {
    for (const char* path : {"/", "/terminal", "/favicon.ico"}) {
        SCOPED_TRACE(path);
        const std::string head = std::string(" ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const std::string got = request("GET" + head);
        const std::string headOnly = request("HEAD" + head);
        EXPECT_EQ(headOnly, got.substr(0, got.find("\r\n\r\n") + 4));
        EXPECT_NE(got.size(), headOnly.size());
    }
}

std::string gunzip(const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "/kiosk-page.gz";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    std::string out;
    std::FILE* pipe = ::popen(("gzip -dc " + path).c_str(), "r");
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        out.append(chunk, got);
    }
    ::pclose(pipe);
    return out;
}

// A browser that takes gzip gets the page compressed at build time; one that does not, as it is.
TEST_F(WebTerminalTest, ThePageGoesCompressedToABrowserThatAcceptsIt) {
    const std::string plain = request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string page = plain.substr(plain.find("\r\n\r\n") + 4);
    const struct {
        const char* acceptEncoding;
        bool compressed;
    } cases[] = {
        {"gzip, deflate, br", true}, {"GZIP", true},         {"br;q=1.0, gzip;q=0.5", true},
        {"gzip;q=0", false},         {"deflate, br", false}, {"identity", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.acceptEncoding);
        const std::string answer =
            request(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: ") +
                    each.acceptEncoding + "\r\n\r\n");
        const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 4);
        const std::string body = answer.substr(head.size());
        EXPECT_NE(head.find("Vary: Accept-Encoding\r\n"), std::string::npos);
        EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
        EXPECT_EQ(head.find("Content-Encoding: gzip\r\n") != std::string::npos, each.compressed);
        if (each.compressed) {
            EXPECT_LT(body.size(), page.size() / 2);
            EXPECT_EQ(gunzip(body), page);
        } else {
            EXPECT_EQ(body, page);
        }
    }
    EXPECT_NE(plain.find("Vary: Accept-Encoding\r\n"), std::string::npos);
    EXPECT_EQ(plain.find("Content-Encoding"), std::string::npos);
}

// The page and the switch only for a Host that names this machine: a site whose name was
// pointed at it (DNS rebinding) gets 403, page and terminal alike.
// The check's own table, the interfaces' addresses included, is in tests/http.
TEST_F(WebTerminalTest, TheHostMustNameThisMachine) {
    server_.stop();
    ServerConfig config;
    config.webHostNames = {"precos.loja"};
    start(config);
    char hostName[256] = {};
    ASSERT_EQ(::gethostname(hostName, sizeof hostName - 1), 0);
    const std::string port = std::to_string(server_.webPort());
    const struct {
        std::string host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:" + port, true},
        {"127.0.0.2:" + port, true},
        {"[::1]:" + port, true},
        {"localhost", true},
        {"LocalHost.:" + port, true},
        {hostName, true},
        {std::string(hostName) + ":" + port, true},
        {"precos.loja", true},
        {"PRECOS.LOJA:" + port, true},
        {"evil.example", false},
        {"evil.example:" + port, false},
        {"precos.loja.evil.example", false},
        {"localhost.evil.example", false},
        {"192.0.2.1", false},  // a documentation address no machine here has
        {"127.0.0.1:x", false},
        {"[::1", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.host);
        const std::string answer = request("GET / HTTP/1.1\r\nHost: " + each.host + "\r\n\r\n");
        if (each.allowed) {
            EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
            continue;
        }
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4),
                  "The request's Host is no name of this server (its addresses, localhost, its host name, or "
                  "TERMLINK_WEB_HOSTS).\n");
        // A rebinding page's switch names its own host, in Host and Origin alike.
        const std::string upgrade =
            upgradeRequest("/terminal", "Sec-WebSocket-Version: 13\r\nOrigin: http://" + each.host + "\r\n");
        std::string rebound = upgrade;
        rebound.replace(rebound.find("Host: 127.0.0.1"), 15, "Host: " + each.host);
        EXPECT_EQ(statusLine(request(rebound)), "HTTP/1.1 403 Forbidden");
    }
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

// A client frame as no WebSocket may send it: `first` is its first byte, `length` the length
// field as sent (with its extended bytes), masked with a zero mask.
std::string rawFrame(std::uint8_t first, std::string_view length, std::string_view payload) {
    std::string frame;
    frame += static_cast<char>(first);
    frame += static_cast<char>(0x80 | static_cast<unsigned char>(length[0]));
    frame.append(length.substr(1));
    frame.append(4, '\0');
    frame.append(payload);
    return frame;
}

// What RFC 6455 calls a protocol error ends the WebSocket with its code, 1002.
TEST_F(WebTerminalTest, FramesNoWebSocketMaySendCloseWithAProtocolError) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a fragmented ping", rawFrame(0x09, std::string(1, '\0'), "")},
        {"a one-byte close", rawFrame(0x88, std::string(1, '\1'), "x")},
        {"a 16-bit length under 126", rawFrame(0x81, std::string("\x7E\x00\x04", 3), "PING")},
        {"a 64-bit length under 65536", rawFrame(0x81, std::string("\x7F\0\0\0\0\0\0\0\x04", 9), "PING")},
        {"a 64-bit length with its top bit",
         rawFrame(0x81, std::string("\x7F\x80\0\0\0\0\0\0\x04", 9), "PING")},
        {"a control frame over 125 bytes",
         rawFrame(0x89, std::string("\x7E\x00\x80", 3), std::string(128, 'p'))},
        {"not masked", std::string("\x81\x04PING", 6)},
        {"a continuation with no message begun", rawFrame(0x80, std::string(1, '\4'), "PING")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        auto peer = joinWeb();
        peer->sendBytes(each.bytes);
        EXPECT_TRUE(peer->waitEnded(pump()));
        EXPECT_EQ(peer->closeCode(), 1002);
    }
    ASSERT_TRUE(pumpUntil(pump(), [&] { return server_.terminalCount() == 0; }));
    expectTcpServed();
}

// A message too long is read to its end before the refusal, so the peer reads its ERROR and
// the close rather than a reset that would wipe them.
TEST_F(WebTerminalTest, AnOversizedMessageIsReadToItsEndBeforeItsRefusal) {
    auto peer = joinWeb();
    std::string message;
    WebSocketSession client(WebSocketSession::Role::Client);
    client.write("QUERY\t" + std::string(400 * 1024, '7') + "\n", message);
    std::thread sender([&] { peer->sendBytes(message); });
    EXPECT_TRUE(peer->waitEnded(pump(), 5s));
    sender.join();
    ASSERT_FALSE(peer->frames().empty());
    EXPECT_EQ(peer->frames().back(), "ERROR\tframe too long");
    EXPECT_EQ(peer->closeCode(), 1008);
}

// An idle web terminal holds no wslay context: it takes one while a frame is in flight.
TEST(WebSocketContextsTest, ASessionHoldsAContextOnlyWhileAFrameIsInFlight) {
    termlink::WebSocketContexts contexts;
    WebSocketSession server(WebSocketSession::Role::Server, &contexts);
    WebSocketSession client(WebSocketSession::Role::Client);
    termlink::FrameParser parser(512);
    std::vector<std::string> frames;
    std::string output;
    EXPECT_FALSE(server.holdsContext());
    std::string bytes;
    client.write("QUERY\t789\n", bytes);
    client.write("PING\n", bytes);
    const struct {
        std::size_t upTo;  // bytes of `bytes` given so far
        bool holds;
    } steps[] = {{1, true}, {7, true}, {11, true}, {bytes.size() - 2, true}, {bytes.size(), false}};
    std::size_t given = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.upTo);
        server.read(std::string_view(bytes).substr(given, step.upTo - given), parser, frames, output);
        given = step.upTo;
        EXPECT_EQ(server.holdsContext(), step.holds);
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"QUERY\t789", "PING"}));
    // A ping and an answer go out and leave it idle; a second session takes the same spare.
    server.ping(output);
    EXPECT_TRUE(server.write("PONG\n", output));
    EXPECT_FALSE(server.holdsContext());
    EXPECT_EQ(output, std::string("\x89\x00\x81\x04PONG", 8));
    // A fragmented message keeps it between its fragments.
    std::string fragment = rawFrame(0x01, std::string(1, '\2'), "PI");
    server.read(fragment, parser, frames, output);
    EXPECT_TRUE(server.holdsContext());
    server.read(rawFrame(0x80, std::string(1, '\2'), "NG"), parser, frames, output);
    EXPECT_FALSE(server.holdsContext());
    EXPECT_EQ(frames.back(), "PING");
}

// Each web terminal is pinged every period; one that sent nothing for two (not even the pong
// its browser gives by itself) is gone without a reset, and is closed.
TEST_F(WebTerminalTest, AWebTerminalSilentForTwoPingsIsClosed) {
    auto answering = joinWeb();
    auto silent = joinWeb();
    auto tcp = std::make_unique<TestTerminal>(server_.port());
    for (WebPeer* peer : {answering.get(), silent.get()}) {
        peer->sendText("PING");
        EXPECT_EQ(peer->next(pump()), "PONG");
    }
    fence(*tcp, pump());
    for (int period = 0; period < 3; ++period) {
        advance(10s);
        ASSERT_TRUE(pumpUntil(pump(), [&] {
            answering->answerPings();
            return answering->pingsSeen() == static_cast<std::size_t>(period + 1);
        }));
        fence(*tcp, pump());
    }
    EXPECT_TRUE(silent->waitEnded(pump()));
    EXPECT_GE(silent->pingsSeen(), 1u);
    EXPECT_FALSE(answering->ended());
    ASSERT_TRUE(pumpUntil(pump(), [&] { return server_.terminalCount() == 2; }));  // and the TCP one
    answering->sendText("PING");
    EXPECT_EQ(answering->next(pump()), "PONG");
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

// What the table cannot say: which terminals are web ones, and since when each is connected.
TEST_F(WebTerminalTest, EachTerminalsKindAndAgeAreKnownBySocket) {
    TestTerminal tcp(server_.port());
    ASSERT_TRUE(pumpUntil(pump(), [&] { return server_.terminalCount() == 1; }));
    advance(5s);
    auto web = joinWeb();
    advance(2s);
    TTABSOCK table{};
    ASSERT_EQ(server_.fillTable(table), 2);
    const auto tcpFacts = server_.factsOf(static_cast<std::uint16_t>(table.TabSock[0]));
    const auto webFacts = server_.factsOf(static_cast<std::uint16_t>(table.TabSock[1]));
    ASSERT_TRUE(tcpFacts && webFacts);
    EXPECT_FALSE(tcpFacts->web);
    EXPECT_TRUE(webFacts->web);
    EXPECT_EQ(tcpFacts->connectedFor, 7s);
    EXPECT_EQ(webFacts->connectedFor, 2s);
    EXPECT_FALSE(server_.factsOf(static_cast<std::uint16_t>(table.TabSock[1] + 1)).has_value());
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

// Hosts that hold many unfinished requests cannot keep another's page load or reconnect
// waiting: once the pool is full, the oldest request of the address holding the most gives
// way to the newcomer.
TEST_F(WebTerminalTest, HalfOpenRequestsFromOtherHostsNeverHoldThePageOrAReconnect) {
    const struct {
        const char* what;
        int addresses;  // 127.0.0.2 and on
        int each;
    } cases[] = {
        {"eight hosts holding their share", 8, 8},
        {"one host holding the whole pool", 1, 64},
        {"four hosts holding more than the pool", 4, 20},
    };
    constexpr std::uint32_t kNewcomer = 0x7F00000Au;  // 127.0.0.10
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::vector<std::unique_ptr<TestTerminal>> holders;
        for (int address = 0; address < each.addresses; ++address) {
            for (int i = 0; i < each.each; ++i) {
                holders.push_back(
                    std::make_unique<TestTerminal>(server_.webPort(), 0, kSecondHost + address));
                holders.back()->send("GET / HTTP/1.1\r\nHo");
            }
        }
        // Held a while, as a host holding the door does (a burst of page loads is not pushed out).
        advance(2s);
        EXPECT_EQ(statusLine(request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kNewcomer)),
                  "HTTP/1.1 200 OK");
        auto reconnect = joinWeb(kNewcomer + 1);
        reconnect->sendText("PING");
        EXPECT_EQ(reconnect->next(pump()), "PONG");
        // Those that gave way were told so.
        std::size_t gaveWay = 0;
        for (auto& holder : holders) {
            char chunk[256];
            const ssize_t got = ::recv(holder->fd(), chunk, sizeof chunk, MSG_DONTWAIT);
            gaveWay +=
                got > 0 && std::string_view(chunk, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 503")
                    ? 1
                    : 0;
        }
        EXPECT_GE(gaveWay, 1u);
        holders.clear();
        advance(11s);
        reconnect.reset();
        ASSERT_TRUE(pumpUntil(pump(), [&] { return server_.terminalCount() == 0; }));
    }
    expectTcpServed();
}

// A burst of page loads (the whole shop's tablets after a restart) takes its turns from the
// backlog rather than pushing out its own half-read requests.
TEST_F(WebTerminalTest, ABurstOfPageLoadsFromOneAddressIsServedWhole) {
    std::vector<std::unique_ptr<TestTerminal>> tablets;
    tablets.reserve(100);
    for (int i = 0; i < 100; ++i) {
        tablets.push_back(std::make_unique<TestTerminal>(server_.webPort(), 0, kSecondHost));
    }
    pump();  // taken in before their requests came
    for (auto& tablet : tablets) {
        tablet->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    for (auto& tablet : tablets) {
        EXPECT_EQ(statusLine(answerTo(*tablet, pump())), "HTTP/1.1 200 OK");
    }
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

    for (int second = 0; second < 9; ++second) {
        for (auto& peer : slow) {
            peer->send("s");  // a byte a second keeps no request alive past its 10 seconds
        }
        advance(1s);
        EXPECT_EQ(statusLine(request("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kThirdHost)),
                  "HTTP/1.1 200 OK");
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
    const struct {
        const char* value;
        std::optional<std::uint16_t> port;
        const char* error;
    } cases[] = {
        {nullptr, 9102, ""},
        {"9200", 9200, ""},
        {"0", std::nullopt, ""},
        {"any", 0, ""},
        {"70000", std::nullopt,
         "TERMLINK_WEB_PORT is not a port (1-65535, any for a free one, or 0 for no web terminals): 70000"},
        {"web", std::nullopt,
         "TERMLINK_WEB_PORT is not a port (1-65535, any for a free one, or 0 for no web terminals): web"},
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

// The web terminals are an addition: a web port taken by another program leaves them off
// and says why, and the terminals' port serves all the same.
TEST(WebPortConfigTest, TheShopsHostNamesComeFromTheEnvironment) {
    const struct {
        const char* value;
        std::vector<std::string> names;
        const char* error;
    } cases[] = {
        {nullptr, {}, ""},
        {"precos.loja", {"precos.loja"}, ""},
        {"precos.loja, caixa-1,PRECOS", {"precos.loja", "caixa-1", "PRECOS"}, ""},
        {"precos loja", {}, "TERMLINK_WEB_HOSTS is not a list of host names (comma-separated): precos loja"},
        {"precos.loja,,caixa",
         {},
         "TERMLINK_WEB_HOSTS is not a list of host names (comma-separated): precos.loja,,caixa"},
        {"http://precos.loja",
         {},
         "TERMLINK_WEB_HOSTS is not a list of host names (comma-separated): http://precos.loja"},
    };
    ::unsetenv("TERMLINK_WEB_PORT");
    for (const auto& each : cases) {
        SCOPED_TRACE(each.value == nullptr ? "unset" : each.value);
        if (each.value == nullptr) {
            ::unsetenv("TERMLINK_WEB_HOSTS");
        } else {
            ::setenv("TERMLINK_WEB_HOSTS", each.value, 1);
        }
        std::string error;
        const auto config = ServerConfig::fromEnvironment(error);
        EXPECT_EQ(error, each.error);
        ASSERT_EQ(config.has_value(), *each.error == '\0');
        if (config) {
            EXPECT_EQ(config->webHostNames, each.names);
        }
    }
    ::unsetenv("TERMLINK_WEB_HOSTS");
    ::setenv("TERMLINK_WEB_PORT", "0", 1);
}

TEST(WebPortStartTest, ATakenWebPortLeavesTheTerminalsPortServing) {
    ManualClock clock;
    TerminalServer holder(clock);
    ServerConfig config;
    config.bindAddress = 0x7F000001u;
    config.port = 0;
    config.webPort = 0;
    ASSERT_TRUE(holder.start(config));
    TerminalServer second(clock);
    config.webPort = holder.webPort();
    ASSERT_TRUE(second.start(config)) << second.startFailure();
    EXPECT_EQ(second.webFailure(), "cannot listen on 127.0.0.1:" + std::to_string(holder.webPort()) +
                                       ": bind: Address already in use");
    EXPECT_EQ(second.webPort(), 0);
    TestTerminal terminal(second.port());
    terminal.send("QUERY\t789\n");
    std::optional<TerminalServer::Barcode> got;
    ASSERT_TRUE(pumpUntil([&] { second.pump(); }, [&] { return (got = second.takeBarcode()).has_value(); }));
    ASSERT_TRUE(second.sendNotFound(got->socket));
    EXPECT_EQ(terminal.readFrame(), "NOTFOUND\t789");
    EXPECT_TRUE(holder.webFailure().empty());
}

}  // namespace

// The console's port as clients meet it: HTTPS answered with its guarding headers, plain HTTP
// sent to HTTPS, a foreign Host refused, requests one after another on a kept connection, a
// list's body streamed to a file, and the limits that keep a slow or greedy client from
// holding the port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSslCipher>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "access/ServerCertificate.h"
#include "http/BodySpool.h"
#include "webconsole/ConsoleServer.h"

using namespace consulta;
using namespace consulta::webconsole;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 5000;
constexpr std::size_t kStreamBound = 64 * 1024;

// What the streamed route saw, read by the test's thread.
struct StreamProbe {
    std::atomic<bool> dropped{false};
    std::atomic<std::size_t> accepted{0};  // bytes the stream took before it was dropped
};
StreamProbe probe;

// On the server's thread: sends `lines` numbered lines and ends the answer, or, with none,
// sends until the stream refuses, as a feed does for a client that stopped reading.
class StreamFeeder final : public QObject {
public:
    StreamFeeder(std::unique_ptr<AnswerStream> stream, int lines)
        : stream_(std::move(stream)), lines_(lines) {
        connect(&tick_, &QTimer::timeout, this, [this] { feed(); });
        tick_.start(lines_ > 0 ? 20 : 0);
    }

private:
    void feed() {
        if (lines_ > 0) {
            stream_->send("linha " + std::to_string(sent_++) + "\n");
            if (sent_ == lines_) {
                stream_.reset();
                deleteLater();
                tick_.stop();
            }
            return;
        }
        const std::string chunk(1024, 'x');
        if (!stream_->send(chunk)) {
            probe.accepted = static_cast<std::size_t>(sent_) * chunk.size();
            probe.dropped = true;
            tick_.stop();
            deleteLater();
            return;
        }
        ++sent_;
    }

    std::unique_ptr<AnswerStream> stream_;
    QTimer tick_;
    int lines_;
    int sent_ = 0;
};

// The server on its own thread and event loop, so the test's clients may block.
class ConsolePort {
public:
    explicit ConsolePort(ConnectionLimits limits, BodyStreaming streaming = {}) {
        folder_ = fs::temp_directory_path() / ("console-server-test-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        if (streaming.streams) {
            streaming.spoolFolder = spoolFolder().string();
            fs::create_directories(spoolFolder());
        }
        const access::CertificateFiles files = access::ServerCertificate::inFolder(folder_.string());
        access::ServerCertificate::ensure(files, {"localhost"}, {"127.0.0.1"});
        QString error;
        const QSslConfiguration tls = ConsoleServer::tlsFromFiles(
            QString::fromStdString(files.certificatePath), QString::fromStdString(files.keyPath), error);
        EXPECT_FALSE(tls.isNull()) << error.toStdString();
        thread_.start();
        context_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &context_,
            [this, tls, limits, streaming] {
                server_ = new ConsoleServer(tls, http::HostNames(), &ConsolePort::echo, limits, streaming);
                server_->listen(QHostAddress::LocalHost, 0);
                port_ = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }

    ~ConsolePort() {
        QMetaObject::invokeMethod(
            &context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
        fs::remove_all(folder_);
    }

    quint16 port() const { return port_; }
    fs::path spoolFolder() const { return folder_ / "spool"; }

    // FNV-1a, so a body's bytes and their order show through the wire in a few characters.
    static std::uint64_t digest(std::string_view bytes) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : bytes) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return hash;
    }

private:
    // What the routes were given, so the reading shows through the wire: a body's size, and for
    // one streamed to a file, "file" and the digest of what the file holds.
    static void echo(const PeerRequest& peer, const Respond& respond) {
        if (peer.request.path() == "/falha") {
            throw std::runtime_error("a route's fault");
        }
        if (peer.request.path() == "/fluxo") {
            const int lines = std::atoi(std::string(peer.request.query()).c_str());
            respond(HttpAnswer::stream("text/event-stream", kStreamBound,
                                       [lines](std::unique_ptr<AnswerStream> stream) {
                                           new StreamFeeder(std::move(stream), lines);
                                       }));
            return;
        }
        std::string body = std::to_string(peer.request.body().size());
        if (const http::BodySpool* spool = peer.request.spool()) {
            std::string content(spool->size(), '\0');
            const ssize_t got = ::pread(spool->fd(), content.data(), content.size(), 0);
            body = "file " + std::to_string(got) + " " + std::to_string(digest(content));
        }
        respond(HttpAnswer::text(200, std::string(peer.request.method()) + " " +
                                          std::string(peer.request.path()) + " ?" +
                                          std::string(peer.request.query()) + " " + body));
    }

    fs::path folder_;
    QThread thread_;
    QObject context_;
    ConsoleServer* server_ = nullptr;
    quint16 port_ = 0;
};

struct Reply {
    bool encrypted = false;
    QByteArray bytes;
    QSsl::SslProtocol protocol = QSsl::UnknownProtocol;
    QString cipher;

    int status() const { return bytes.mid(9, 3).toInt(); }
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : bytes.left(bytes.indexOf("\r\n\r\n")).split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ":")) {
                return line.mid(name.size() + 1).trimmed();
            }
        }
        return {};
    }
    QByteArray body() const { return bytes.mid(bytes.indexOf("\r\n\r\n") + 4); }
};

// One client connection, over TLS or plain, reading the answers one by one by their length.
class Client {
public:
    Client(quint16 port, bool tls) {
        if (tls) {
            socket_.setPeerVerifyMode(QSslSocket::VerifyNone);
            socket_.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            encrypted_ = socket_.waitForEncrypted(kWaitMs);
        } else {
            socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
            socket_.waitForConnected(kWaitMs);
        }
    }

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray& bytes) {
        socket_.write(bytes);
        while (socket_.bytesToWrite() > 0 && socket_.waitForBytesWritten(kWaitMs)) {
        }
    }

    // The next whole answer (to HEAD: its head alone); what came of it when the server closed or
    // went quiet first.
    Reply answer(bool toHead = false) {
        Reply reply;
        reply.encrypted = encrypted_;
        reply.protocol = socket_.sessionProtocol();
        reply.cipher = socket_.sessionCipher().name();
        for (;;) {
            buffer_ += socket_.readAll();
            const qsizetype headEnd = buffer_.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                reply.bytes = buffer_.left(headEnd + 4);
                const qsizetype length = toHead ? 0 : reply.header("Content-Length").toLongLong();
                if (buffer_.size() >= headEnd + 4 + length) {
                    reply.bytes = buffer_.left(headEnd + 4 + length);
                    buffer_.remove(0, reply.bytes.size());
                    return reply;
                }
            }
            if (!connected() || !socket_.waitForReadyRead(kWaitMs)) {
                reply.bytes = buffer_;
                buffer_.clear();
                return reply;
            }
        }
    }

    // Whether the server ends the connection, having sent nothing more.
    bool endedByServer() {
        if (connected()) {
            socket_.waitForDisconnected(kWaitMs);
        }
        buffer_ += socket_.readAll();
        return !connected() && buffer_.isEmpty();
    }

private:
    QSslSocket socket_;
    bool encrypted_ = false;
    QByteArray buffer_;
};

// Sends `request` whole on a connection of its own and reads its answer.
Reply exchange(quint16 port, const QByteArray& request, bool tls) {
    Client client(port, tls);
    client.send(request);
    return client.answer();
}

QByteArray getWithHost(const QByteArray& target, const QByteArray& host) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

class ConsoleServerTest : public ::testing::Test {
protected:
    ConsoleServerTest() : port_(limits()) {}
    static ConnectionLimits limits() {
        ConnectionLimits limits;
        limits.requestTime = std::chrono::milliseconds(1500);
        limits.idleTime = std::chrono::milliseconds(1000);
        limits.request.maxBody = 4096;
        limits.maxConnectionsPerAddress = 3;
        return limits;
    }
    QByteArray here() const { return "127.0.0.1:" + QByteArray::number(port_.port()); }

    int argc_ = 1;
    char name_[8] = "console";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    ConsolePort port_;
};

TEST_F(ConsoleServerTest, HttpsAnswersWithTheGuardingHeadersOverCurrentTls) {
    const Reply reply = exchange(port_.port(), getWithHost("/produtos?q=leite", here()), true);
    ASSERT_TRUE(reply.encrypted);
    EXPECT_TRUE(reply.protocol == QSsl::TlsV1_2 || reply.protocol == QSsl::TlsV1_3) << reply.protocol;
    EXPECT_TRUE(reply.cipher.contains(QLatin1String("GCM")) ||
                reply.cipher.contains(QLatin1String("CHACHA20")))
        << reply.cipher.toStdString();
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(reply.body(), "GET /produtos ?q=leite 0");
    EXPECT_EQ(reply.header("Content-Security-Policy"),
              "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply.header("Referrer-Policy"), "same-origin");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
}

TEST_F(ConsoleServerTest, PlainHttpOnlyRedirectsToTheSameAddressOverHttps) {
    const Reply reply = exchange(port_.port(), getWithHost("/monitor?x=1", "localhost:80"), false);
    EXPECT_EQ(reply.status(), 308);
    EXPECT_EQ(reply.header("Location"),
              "https://localhost:" + QByteArray::number(port_.port()) + "/monitor?x=1");
    // A POST over plain HTTP is not carried out either: it is sent to HTTPS too.
    const Reply post = exchange(
        port_.port(), "POST /entrar HTTP/1.1\r\nHost: " + here() + "\r\nContent-Length: 3\r\n\r\nabc", false);
    EXPECT_EQ(post.status(), 308);
    EXPECT_EQ(post.body(), "https://" + here() + "/entrar\n");
}

// Each request the port refuses, over TLS and plain alike where it applies (the reader's own
// rules are tested in tests/http).
TEST_F(ConsoleServerTest, RefusesWhatNoBrowserOfTheShopSends) {
    const QByteArray big(20 * 1024, 'a');
    struct Case {
        const char* what;
        QByteArray request;
        bool tls;
        int status;
    };
    const Case cases[] = {
        {"a foreign Host over TLS (DNS rebinding)", getWithHost("/", "evil.example"), true, 421},
        {"a foreign Host over plain HTTP: no redirect to it", getWithHost("/", "evil.example"), false, 421},
        {"a Host that only starts like ours", getWithHost("/", "localhost.evil.example"), true, 421},
        {"no Host at all", "GET / HTTP/1.1\r\n\r\n", true, 421},
        {"a head past its limit", "GET / HTTP/1.1\r\nHost: " + here() + "\r\nX-Big: " + big + "\r\n\r\n",
         true, 431},
        {"a body past its cap", "POST / HTTP/1.1\r\nHost: " + here() + "\r\nContent-Length: 5000\r\n\r\n",
         true, 413},
        {"not HTTP", "\x01\x02 hello\r\n\r\n", false, 400},
        {"a route that throws", getWithHost("/falha", here()), true, 500},
    };
    for (const Case& c : cases) {
        const Reply reply = exchange(port_.port(), c.request, c.tls);
        EXPECT_EQ(reply.status(), c.status) << c.what;
        EXPECT_TRUE(reply.header("Location").isEmpty()) << c.what;
    }
}

TEST_F(ConsoleServerTest, ABodyWithinItsCapReachesTheRoutes) {
    const Reply reply = exchange(
        port_.port(),
        "PUT /api/produtos/1 HTTP/1.1\r\nHost: " + here() + "\r\nContent-Length: 11\r\n\r\n{\"preco\":1}",
        true);
    EXPECT_EQ(reply.body(), "PUT /api/produtos/1 ? 11");
}

// A client that never finishes its request is let go at the deadline, answered nothing.
TEST_F(ConsoleServerTest, ASlowClientIsCutOffAtTheRequestsDeadline) {
    for (const bool tls : {false, true}) {
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (tls) {
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port_.port());
            ASSERT_TRUE(socket.waitForEncrypted(kWaitMs));
        } else {
            socket.connectToHost(QStringLiteral("127.0.0.1"), port_.port());
            ASSERT_TRUE(socket.waitForConnected(kWaitMs));
        }
        socket.write("GET / HTTP/1.1\r\nHo");
        socket.waitForBytesWritten(kWaitMs);
        EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState ||
                    socket.waitForDisconnected(kWaitMs))
            << (tls ? "tls" : "plain");
        EXPECT_TRUE(socket.readAll().isEmpty());
    }
    // A client that connects and sends nothing, not even a handshake.
    QTcpSocket silent;
    silent.connectToHost(QStringLiteral("127.0.0.1"), port_.port());
    ASSERT_TRUE(silent.waitForConnected(kWaitMs));
    EXPECT_TRUE(silent.waitForDisconnected(kWaitMs));
}

// Past the unfinished requests one address may hold, its next connection is closed at once;
// when one of them ends, the address may come again.
TEST_F(ConsoleServerTest, OneAddressHoldsOnlySoManyUnfinishedRequests) {
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QStringLiteral("127.0.0.1"), port_.port());
        ASSERT_TRUE(held.back()->waitForConnected(kWaitMs));
        held.back()->write("GET / HTTP/1.1\r\n");
        held.back()->waitForBytesWritten(kWaitMs);
    }
    QThread::msleep(100);  // the server has taken all three
    const Reply refused = exchange(port_.port(), getWithHost("/", here()), false);
    EXPECT_TRUE(refused.bytes.isEmpty());
    held.front()->write("Host: " + here() + "\r\n\r\n");
    EXPECT_TRUE(held.front()->waitForDisconnected(kWaitMs));
    const Reply again = exchange(port_.port(), getWithHost("/", here()), false);
    EXPECT_EQ(again.status(), 308);
}

// A browser's connection carries its requests one after another, sent one by one or all at
// once; each is answered in its order, and the connection stays until the client says close.
TEST_F(ConsoleServerTest, OneConnectionCarriesRequestsOneAfterAnother) {
    Client client(port_.port(), true);
    ASSERT_TRUE(client.connected());
    client.send(getWithHost("/a", here()));
    const Reply first = client.answer();
    EXPECT_EQ(first.body(), "GET /a ? 0");
    EXPECT_EQ(first.header("Connection"), "keep-alive");
    client.send(getWithHost("/b?x=1", here()));
    EXPECT_EQ(client.answer().body(), "GET /b ?x=1 0");
    // Three at once, a body among them: answered in order, none read before the one ahead is.
    client.send("POST /c HTTP/1.1\r\nHost: " + here() + "\r\nContent-Length: 3\r\n\r\nabc" +
                getWithHost("/d", here()) + "GET /e HTTP/1.1\r\nHost: " + here() +
                "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(client.answer().body(), "POST /c ? 3");
    EXPECT_EQ(client.answer().body(), "GET /d ? 0");
    const Reply last = client.answer();
    EXPECT_EQ(last.body(), "GET /e ? 0");
    EXPECT_EQ(last.header("Connection"), "close");
    EXPECT_TRUE(client.endedByServer());
}

// HEAD gets GET's head and no body, so the next answer on the connection is read as itself.
TEST_F(ConsoleServerTest, HeadIsAnsweredWithoutABodyOnAKeptConnection) {
    Client client(port_.port(), true);
    client.send("HEAD /a HTTP/1.1\r\nHost: " + here() + "\r\n\r\n" + getWithHost("/b", here()));
    const Reply head = client.answer(true);
    EXPECT_EQ(head.status(), 200);
    EXPECT_EQ(head.header("Content-Length"), "11");  // GET's "GET /a ? 0", not sent
    EXPECT_EQ(client.answer().body(), "GET /b ? 0");
}

// A client that waits to be told before it sends its body is told once its head is taken, and
// gets the refusal instead when the head already refuses it.
TEST_F(ConsoleServerTest, AClientThatAsksBeforeItsBodyIsToldToGoOn) {
    Client client(port_.port(), true);
    client.send("POST /c HTTP/1.1\r\nHost: " + here() +
                "\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
    EXPECT_EQ(client.answer().bytes, "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("abc");
    EXPECT_EQ(client.answer().body(), "POST /c ? 3");
    client.send("POST /c HTTP/1.1\r\nHost: " + here() +
                "\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n");
    EXPECT_EQ(client.answer().status(), 413);
    EXPECT_TRUE(client.endedByServer());
}

// What ends a connection, and what a kept one still owes the limits.
TEST_F(ConsoleServerTest, AKeptConnectionEndsWhereItShould) {
    const struct {
        const char* what;
        QByteArray first;  // answered, then
        QByteArray then;   // sent, and the connection ends with nothing more said
        int firstStatus;
    } cases[] = {
        {"idle past its bound", getWithHost("/", here()), "", 200},
        {"a next request never finished: the request's time holds for each", getWithHost("/", here()),
         "GET / HTTP/1.1\r\nHo", 200},
        {"HTTP/1.0 without keep-alive", "GET / HTTP/1.0\r\nHost: " + here() + "\r\n\r\n", "", 200},
        {"a refused request: what follows it cannot be told apart",
         "GET / HTTP/1.1\r\nHost: " + here() + "\r\nHost: " + here() + "\r\n\r\n" + getWithHost("/", here()),
         "", 400},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Client client(port_.port(), true);
        client.send(each.first);
        EXPECT_EQ(client.answer().status(), each.firstStatus);
        if (!each.then.isEmpty()) {
            client.send(each.then);
        }
        EXPECT_TRUE(client.endedByServer());
    }
}

// Kept connections count against their address as unfinished ones do, so one address cannot
// fill the port with idle connections either.
TEST_F(ConsoleServerTest, KeptConnectionsCountAgainstTheirAddress) {
    std::vector<std::unique_ptr<Client>> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(std::make_unique<Client>(port_.port(), true));
        kept.back()->send(getWithHost("/", here()));
        ASSERT_EQ(kept.back()->answer().status(), 200);
    }
    Client refused(port_.port(), false);
    EXPECT_TRUE(refused.endedByServer());
    kept.front()->send("GET / HTTP/1.1\r\nHost: " + here() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(kept.front()->answer().status(), 200);
    EXPECT_TRUE(kept.front()->endedByServer());
    EXPECT_EQ(exchange(port_.port(), getWithHost("/", here()), false).status(), 308);
}

// A list goes to a file as it arrives, up to the lists' cap, far past what a request may hold in
// memory; the route gets the file. Anything else keeps the memory cap.
class StreamedBodyTest : public ConsoleServerTest {
protected:
    static constexpr std::size_t kListCap = 4 * 1024 * 1024;
    StreamedBodyTest() : streamed_(limits(), streaming()) {}
    static BodyStreaming streaming() {
        BodyStreaming streaming;
        streaming.streams = [](std::string_view method, std::string_view path) {
            return method == "POST" && path == "/api/listas";
        };
        streaming.maxBody = kListCap;
        return streaming;
    }
    QByteArray there() const { return "127.0.0.1:" + QByteArray::number(streamed_.port()); }
    QByteArray post(const QByteArray& path, std::size_t length, const QByteArray& body = {}) const {
        return "POST " + path + " HTTP/1.1\r\nHost: " + there() +
               "\r\nContent-Length: " + QByteArray::number(static_cast<qulonglong>(length)) + "\r\n\r\n" +
               body;
    }
    static QByteArray list(std::size_t size) {
        QByteArray bytes(static_cast<qsizetype>(size), '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>('0' + i % 43);
        }
        return bytes;
    }

    ConsolePort streamed_;
};

TEST_F(StreamedBodyTest, AListGoesToAFileAndTheRouteGetsIt) {
    const QByteArray big = list(3 * 1024 * 1024 + 5);
    Client client(streamed_.port(), true);
    client.send(post("/api/listas", big.size(), big));
    const Reply reply = client.answer();
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(reply.body(),
              "POST /api/listas ? file " + QByteArray::number(big.size()) + " " +
                  QByteArray::number(static_cast<qulonglong>(ConsolePort::digest(big.toStdString()))));
    // The same connection goes on, and no file was left behind.
    client.send(post("/api/listas", 4, "1;2\n"));
    EXPECT_EQ(client.answer().body(),
              "POST /api/listas ? file 4 " +
                  QByteArray::number(static_cast<qulonglong>(ConsolePort::digest("1;2\n"))));
    EXPECT_TRUE(fs::is_empty(streamed_.spoolFolder()));
}

// Each body the port refuses, the connection closed after the refusal.
TEST_F(StreamedBodyTest, RefusesBodiesPastTheirCapAndClosesTheConnection) {
    const QByteArray big = list(3 * 1024 * 1024);
    const struct {
        const char* what;
        QByteArray request;
        bool tls;
        int status;
    } cases[] = {
        {"a list declared past the lists' cap", post("/api/listas", kListCap + 1), true, 413},
        {"a list's size anywhere else, past memory's cap", post("/api/produtos", big.size(), big), true, 413},
        {"a list over plain HTTP: not written anywhere", post("/api/listas", big.size(), big), false, 413},
        {"a list for a foreign Host: not written anywhere",
         "POST /api/listas HTTP/1.1\r\nHost: evil.example\r\nContent-Length: " +
             QByteArray::number(big.size()) + "\r\n\r\n" + big,
         true, 413},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        Client client(streamed_.port(), each.tls);
        client.send(each.request);
        EXPECT_EQ(client.answer().status(), each.status);
        EXPECT_TRUE(client.endedByServer());
    }
    EXPECT_TRUE(fs::is_empty(streamed_.spoolFolder()));
}

// A list that stops coming is cut at its time, unanswered, and its file goes with it.
TEST_F(StreamedBodyTest, AListThatStopsComingIsCutOff) {
    Client client(streamed_.port(), true);
    client.send(post("/api/listas", 1000, "1;leite\n"));
    EXPECT_TRUE(client.endedByServer());
    EXPECT_TRUE(fs::is_empty(streamed_.spoolFolder()));
}

// A streamed answer: its head without a length, then what is sent after it, as it is sent, and
// the end when the sender ends it.
TEST_F(ConsoleServerTest, AStreamedAnswerSendsWhatComesAfterItsHead) {
    Reply reply;
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port_.port());
    ASSERT_TRUE(socket.waitForEncrypted(kWaitMs));
    socket.write(getWithHost("/fluxo?3", here()));
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWaitMs)) {
        reply.bytes += socket.readAll();
    }
    reply.bytes += socket.readAll();
    EXPECT_EQ(reply.status(), 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/event-stream");
    EXPECT_TRUE(reply.header("Content-Length").isEmpty());
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    EXPECT_EQ(reply.body(), "linha 0\nlinha 1\nlinha 2\n");
}

// A client that takes the head and then reads nothing more is dropped once its unread bytes
// pass the bound, so it holds no more than that and the kernel's buffers.
TEST_F(ConsoleServerTest, AStreamsClientThatStopsReadingIsDropped) {
    probe.dropped = false;
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.setReadBufferSize(4096);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port_.port());
    ASSERT_TRUE(socket.waitForEncrypted(kWaitMs));
    socket.write(getWithHost("/fluxo", here()));
    ASSERT_TRUE(socket.waitForBytesWritten(kWaitMs));
    // No event loop runs on this thread: nothing more is read from the socket meanwhile.
    for (int waited = 0; !probe.dropped && waited < 30000; waited += 10) {
        QThread::msleep(10);
    }
    ASSERT_TRUE(probe.dropped);
    // The socket's buffers at both ends and the bound: far less than an unbounded feed's.
    EXPECT_LT(probe.accepted.load(), std::size_t{32} * 1024 * 1024);
    QByteArray got;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWaitMs)) {
        got += socket.read(1 << 20);
    }
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
}

}  // namespace

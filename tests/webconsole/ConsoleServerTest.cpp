// The console's port as clients meet it: HTTPS answered with its guarding headers, plain HTTP
// sent to HTTPS, a foreign Host refused, and the limits that keep a slow or greedy client from
// holding the port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSslCipher>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "access/ServerCertificate.h"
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
    explicit ConsolePort(ConnectionLimits limits) {
        folder_ = fs::temp_directory_path() / ("console-server-test-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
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
            [this, tls, limits] {
                server_ =
                    new ConsoleServer(tls, HostNames({"localhost", "127.0.0.1"}), &ConsolePort::echo, limits);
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

private:
    // What the routes were given, so the reading shows through the wire.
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
        respond(HttpAnswer::text(
            200, std::string(peer.request.method()) + " " + std::string(peer.request.path()) + " ?" +
                     std::string(peer.request.query()) + " " + std::to_string(peer.request.body().size())));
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

// Sends `request` whole and reads until the server closes.
Reply exchange(quint16 port, const QByteArray& request, bool tls) {
    Reply reply;
    QSslSocket socket;
    if (tls) {
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(kWaitMs)) {
            return reply;
        }
        reply.encrypted = true;
        reply.protocol = socket.sessionProtocol();
        reply.cipher = socket.sessionCipher().name();
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(kWaitMs)) {
            return reply;
        }
    }
    socket.write(request);
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(kWaitMs)) {
        reply.bytes += socket.readAll();
    }
    reply.bytes += socket.readAll();
    return reply;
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
        limits.maxBody = 4096;
        limits.maxUnfinishedPerAddress = 3;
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

// Each request the port refuses, over TLS and plain alike where it applies.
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
        {"two Host headers", "GET / HTTP/1.1\r\nHost: " + here() + "\r\nHost: evil.example\r\n\r\n", true,
         400},
        {"a head past its limit", "GET / HTTP/1.1\r\nHost: " + here() + "\r\nX-Big: " + big + "\r\n\r\n",
         true, 431},
        {"a body past its cap", "POST / HTTP/1.1\r\nHost: " + here() + "\r\nContent-Length: 5000\r\n\r\n",
         true, 413},
        {"a chunked body",
         "POST / HTTP/1.1\r\nHost: " + here() + "\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", true, 501},
        {"a target that is no path", "GET http://evil.example/ HTTP/1.1\r\nHost: " + here() + "\r\n\r\n",
         true, 400},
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

// A streamed answer: its head without a length, then what is sent after it, as it is sent, and
// the end when the sender ends it.
TEST_F(ConsoleServerTest, AStreamedAnswerSendsWhatComesAfterItsHead) {
    const Reply reply = exchange(port_.port(), getWithHost("/fluxo?3", here()), true);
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

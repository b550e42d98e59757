#include "webconsole/ConsoleServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QSslCipher>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>

#include "common/UniqueFd.h"
#include "http/BodySpool.h"
#include "http/HeaderText.h"

namespace consulta::webconsole {

namespace {

constexpr char kTlsHandshake = 0x16;
// The kernel's share of what a streamed answer may hold for a client that does not read; the
// rest of its bound is the socket's own buffer.
constexpr int kStreamSendBuffer = 64 * 1024;

QList<QSslCipher> currentCiphers() {
    QList<QSslCipher> kept;
    for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
        const QString name = cipher.name();
        const bool tls13 = cipher.protocol() == QSsl::TlsV1_3;
        const bool aead = name.contains(QLatin1String("GCM")) || name.contains(QLatin1String("CHACHA20"));
        if (tls13 || (name.startsWith(QLatin1String("ECDHE-")) && aead)) {
            kept.append(cipher);
        }
    }
    return kept;
}

}  // namespace

// One client: its first byte awaited on the bare descriptor (so nothing is read before TLS is
// chosen or not), then its requests one at a time: each read whole and answered before the
// next is read, whose bytes wait in the socket meanwhile. A streamed answer is its last: its
// head, then what its stream sends, until either side ends it.
class ConsoleServer::Connection final : public QObject {
    // What a section holds of a streamed answer; it outlives the connection harmlessly.
    class Stream final : public AnswerStream {
    public:
        explicit Stream(Connection* connection) : connection_(connection) {}
        ~Stream() override {
            if (connection_) {
                connection_->closeStream();
            }
        }
        bool send(std::string_view bytes) override { return connection_ && connection_->sendMore(bytes); }
        bool isOpen() const override { return connection_ && connection_->streaming(); }

    private:
        QPointer<Connection> connection_;
    };

public:
    Connection(ConsoleServer& server, qintptr descriptor, const QHostAddress& peer)
        : QObject(&server), server_(server), descriptor_(descriptor), peer_(peer) {
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { end(); });
        deadline_.start(server_.limits_.requestTime);
        server_.connections_.insert(this);
        newRequest();
        firstByte_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(firstByte_, &QSocketNotifier::activated, this, [this] { chooseTransport(); });
    }

    ~Connection() override {
        delete draining_;  // before the descriptor it watches closes
        if (socket_ == nullptr) {
            ::close(static_cast<int>(descriptor_));
        }
        server_.connections_.remove(this);
        releaseAddress();
    }

private:
    // Reading: a request begun, or none yet (idle_); Handling: complete, its answer awaited;
    // Answered: kept open, the next request begins at the event loop's next turn; Streaming: a
    // streamed answer going out as it comes; Closing: the last answer going out.
    enum class Phase { Reading, Handling, Answered, Streaming, Closing };

    void chooseTransport() {
        // One notifier per descriptor: the socket makes its own.
        firstByte_->setEnabled(false);
        firstByte_->deleteLater();
        firstByte_ = nullptr;
        char first = 0;
        const ssize_t got = ::recv(static_cast<int>(descriptor_), &first, 1, MSG_PEEK);
        if (got <= 0) {
            end();
            return;
        }
        socket_ = new QSslSocket(this);
        if (!socket_->setSocketDescriptor(descriptor_)) {
            end();
            return;
        }
        // What a client sends while its request is handled waits here, and past this in the
        // system's buffers: a client that pipelines holds no more than this of our memory.
        socket_->setReadBufferSize(kReadBuffer);
        connect(socket_, &QSslSocket::disconnected, this, [this] { socketClosed(); });
        connect(socket_, &QSslSocket::errorOccurred, this, [this] {
            if (phase_ != Phase::Closing) {
                end();
            }
        });
        connect(socket_, &QSslSocket::readyRead, this, [this] { readSome(); });
        encrypted_ = first == kTlsHandshake;
        if (encrypted_) {
            socket_->setSslConfiguration(server_.tls_);
            connect(socket_, &QSslSocket::sslErrors, this, [this] { end(); });
            socket_->startServerEncryption();
        } else {
            readSome();
        }
    }

    void newRequest() {
        reader_ = std::make_unique<http::RequestReader>(
            server_.limits_.request, [this](const http::RequestReader& head) { return spoolFor(head); });
        phase_ = Phase::Reading;
        continued_ = false;
        ++requestNumber_;
    }

    // A body that a route streams goes to a file, over TLS from an allowed Host only (anything
    // else keeps memory's cap, so no file is written for a request that will be refused), with
    // time for its declared length.
    std::unique_ptr<http::BodySpool> spoolFor(const http::RequestReader& head) {
        const BodyStreaming& streaming = server_.streaming_;
        if (!encrypted_ || !streaming.streams || !streaming.streams(head.method(), head.path()) ||
            !server_.hosts_.allows(head.header("host"), std::chrono::steady_clock::now())) {
            return nullptr;
        }
        if (head.declaredLength() <= streaming.maxBody) {
            const auto bodyTime = std::chrono::seconds(head.declaredLength() /
                                                       std::max<std::size_t>(streaming.minBytesPerSecond, 1));
            deadline_.start(server_.limits_.requestTime + bodyTime);
        }
        return std::make_unique<http::BodySpool>(streaming.spoolFolder, streaming.maxBody);
    }

    void readSome() {
        if (phase_ == Phase::Closing || phase_ == Phase::Streaming) {
            socket_->readAll();  // a refused body still coming, or bytes after the last request
            return;
        }
        while (phase_ == Phase::Reading && socket_->bytesAvailable() > 0) {
            const QByteArray bytes = socket_->read(kReadChunk);
            if (bytes.isEmpty()) {
                return;
            }
            if (idle_) {
                idle_ = false;
                deadline_.start(server_.limits_.requestTime);
            }
            feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        }
    }

    void feed(std::string_view bytes) {
        switch (reader_->feed(bytes)) {
            case http::RequestReader::State::Reading:
                allowBody();
                return;
            case http::RequestReader::State::Refused:
                // What follows a refused request cannot be told apart from it: the connection ends.
                answer(HttpAnswer::text(reader_->status(),
                                        std::string(HttpAnswer::reasonOf(reader_->status())) + "\n"));
                return;
            case http::RequestReader::State::Complete:
                dispatch();
                return;
        }
    }

    // A client that asks before it sends its body (curl does, for a large one) is told to go on
    // once the head is taken; one refused from the head gets its refusal instead and sends none.
    void allowBody() {
        if (encrypted_ && !continued_ && reader_->headRead() &&
            http::headertext::equalIgnoringCase(reader_->header("expect"), "100-continue")) {
            continued_ = true;
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
    }

    void dispatch() {
        phase_ = Phase::Handling;
        // The client has sent its part; the answer's time is the routes'.
        deadline_.stop();
        const std::string_view host = reader_->header("host");
        if (!server_.hosts_.allows(host, std::chrono::steady_clock::now())) {
            answer(HttpAnswer::text(421, "Este endereço não é o deste computador.\n"));
            return;
        }
        if (!encrypted_) {
            answer(HttpAnswer::redirect(308, "https://" + std::string(http::HostNames::hostPart(host)) + ":" +
                                                 std::to_string(server_.serverPort()) +
                                                 std::string(reader_->target())));
            return;
        }
        const QPointer<Connection> self(this);
        const std::uint64_t answering = requestNumber_;
        const Respond respond = [self, answering](const HttpAnswer& answer) {
            if (self && self->phase_ == Phase::Handling && self->requestNumber_ == answering) {
                self->answer(answer);
            }
        };
        try {
            server_.handler_(PeerRequest{*reader_, peer_}, respond);
        } catch (const std::exception&) {
            respond(HttpAnswer::text(500, "Erro interno.\n"));
        }
    }

    void answer(const HttpAnswer& answer) {
        // Plain HTTP only redirects, and a refused request leaves the stream unread.
        const bool keep =
            encrypted_ && reader_->state() == http::RequestReader::State::Complete && reader_->keepsAlive();
        if (answer.isStream() && !reader_->isHead()) {
            openStream(answer);
            return;
        }
        // HEAD's answer has no body, or a kept connection would read it as the next answer.
        const std::string wire = reader_->isHead() ? answer.headSerialized(keep) : answer.serialized(keep);
        socket_->write(wire.data(), static_cast<qint64>(wire.size()));
        if (!keep || answer.isStream()) {
            closeWhenSent();
            return;
        }
        // The next request once the handler has returned: it may still read the one it answered.
        phase_ = Phase::Answered;
        QMetaObject::invokeMethod(
            this, [this] { nextRequest(); }, Qt::QueuedConnection);
    }

    // A streamed answer has no deadline while it lasts, and is the connection's last; its bound
    // keeps what it holds small.
    void openStream(const HttpAnswer& answer) {
        phase_ = Phase::Streaming;
        const std::string head = answer.serialized(false);
        socket_->write(head.data(), static_cast<qint64>(head.size()));
        unreadBound_ = answer.streamUnreadBound;
        const int size = kStreamSendBuffer;
        ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &size,
                     sizeof size);
        answer.streamOpened(std::unique_ptr<AnswerStream>(new Stream(this)));
    }

    bool streaming() const {
        return phase_ == Phase::Streaming && !ending_ && socket_->state() == QAbstractSocket::ConnectedState;
    }

    bool sendMore(std::string_view bytes) {
        if (!streaming()) {
            return false;
        }
        const qint64 unread = socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
        if (static_cast<std::size_t>(unread) + bytes.size() > unreadBound_) {
            end();
            return false;
        }
        socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        return true;
    }

    // What was sent goes out before the close, within the request's time.
    void closeStream() {
        if (streaming()) {
            closeWhenSent();
        }
    }

    // The answer goes out whole (and TLS's close_notify after it), then only our side of the
    // connection closes: a client still sending a refused body reads the answer rather than a
    // reset. A copy of the descriptor outlives the socket's for that; the rest of the client's
    // bytes are read to nothing until it closes too or the request's time runs out.
    void closeWhenSent() {
        phase_ = Phase::Closing;
        deadline_.start(server_.limits_.requestTime);
        lingering_.reset(::dup(static_cast<int>(descriptor_)));
        socket_->disconnectFromHost();
    }

    void socketClosed() {
        if (phase_ != Phase::Closing || !lingering_.valid() || draining_ != nullptr) {
            end();
            return;
        }
        // Done with the address before the client can see the end, so it may come again at once.
        releaseAddress();
        ::shutdown(lingering_.get(), SHUT_WR);
        draining_ = new QSocketNotifier(lingering_.get(), QSocketNotifier::Read, this);
        connect(draining_, &QSocketNotifier::activated, this, [this] { drain(); });
        drain();
    }

    // A few reads a turn, so a client that keeps sending never holds the event loop.
    void drain() {
        char scrap[16 * 1024];
        for (int reads = 0; reads < kDrainReadsPerTurn; ++reads) {
            const ssize_t got = ::recv(lingering_.get(), scrap, sizeof scrap, MSG_DONTWAIT);
            if (got > 0) {
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            end();  // the client has closed too, or the connection is gone
            return;
        }
    }

    void nextRequest() {
        const std::string rest(reader_->leftover());
        newRequest();
        idle_ = true;
        deadline_.start(server_.limits_.idleTime);
        if (!rest.empty()) {
            idle_ = false;
            deadline_.start(server_.limits_.requestTime);
            feed(rest);
        }
        readSome();
    }

    void releaseAddress() {
        if (counted_) {
            counted_ = false;
            server_.connectionEnded(peer_);
        }
    }

    void end() {
        if (ending_) {
            return;
        }
        ending_ = true;
        if (draining_ != nullptr) {
            draining_->setEnabled(false);
        }
        if (socket_ != nullptr) {
            socket_->abort();
        }
        deleteLater();
    }

    static constexpr qint64 kReadChunk = 64 * 1024;
    static constexpr int kDrainReadsPerTurn = 16;
    static constexpr qint64 kReadBuffer = 256 * 1024;

    ConsoleServer& server_;
    qintptr descriptor_;
    QHostAddress peer_;
    std::unique_ptr<http::RequestReader> reader_;
    QTimer deadline_;
    QSocketNotifier* firstByte_ = nullptr;
    QSslSocket* socket_ = nullptr;
    Phase phase_ = Phase::Reading;
    std::uint64_t requestNumber_ = 0;  // which request a late answer is for
    bool encrypted_ = false;
    common::UniqueFd lingering_;  // the connection once the socket has let its descriptor go
    QSocketNotifier* draining_ = nullptr;
    bool idle_ = false;
    bool continued_ = false;  // this request was told to send its body
    bool counted_ = true;     // among its address's connections
    bool ending_ = false;
    std::size_t unreadBound_ = 0;  // of a streamed answer
};

ConsoleServer::ConsoleServer(const QSslConfiguration& tls, http::HostNames hosts, RequestHandler handler,
                             ConnectionLimits limits, BodyStreaming streaming, QObject* parent)
    : QTcpServer(parent),
      tls_(tls),
      hosts_(std::move(hosts)),
      handler_(std::move(handler)),
      limits_(limits),
      streaming_(std::move(streaming)) {}

// The connections go first: each tells the server of its end.
ConsoleServer::~ConsoleServer() {
    close();
    while (!connections_.isEmpty()) {
        delete *connections_.begin();
    }
}

QSslConfiguration ConsoleServer::tlsFromFiles(const QString& certificatePath, const QString& keyPath,
                                              QString& error) {
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    if (chain.isEmpty()) {
        error = certificatePath + QStringLiteral(": no PEM certificate in it");
        return {};
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        error = keyPath + QStringLiteral(": ") + keyFile.errorString();
        return {};
    }
    const QByteArray keyText = keyFile.readAll();
    QSslKey key(keyText, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) {
        key = QSslKey(keyText, QSsl::Rsa, QSsl::Pem);
    }
    if (key.isNull()) {
        error = keyPath + QStringLiteral(": no unencrypted PEM key (EC or RSA) in it");
        return {};
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setCiphers(currentCiphers());
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

void ConsoleServer::incomingConnection(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    QHostAddress peer;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        peer.setAddress(reinterpret_cast<const sockaddr*>(&address));
    }
    int& open = connectionsByAddress_[peer];
    if (connections_.size() >= limits_.maxConnections || open >= limits_.maxConnectionsPerAddress) {
        if (open == 0) {
            connectionsByAddress_.remove(peer);
        }
        ::close(static_cast<int>(descriptor));
        return;
    }
    ++open;
    new Connection(*this, descriptor, peer);
}

void ConsoleServer::connectionEnded(const QHostAddress& peer) {
    const auto found = connectionsByAddress_.find(peer);
    if (found != connectionsByAddress_.end() && --found.value() <= 0) {
        connectionsByAddress_.erase(found);
    }
}

}  // namespace consulta::webconsole

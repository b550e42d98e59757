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
#include <exception>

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
// chosen or not), then one request read and answered, then the end; or, for a streamed answer,
// its head and then what its stream sends, until either side ends it.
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
        : QObject(&server),
          server_(server),
          descriptor_(descriptor),
          peer_(peer),
          reader_(server.limits_.maxBody) {
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] { end(); });
        deadline_.start(server_.limits_.requestTime);
        server_.connections_.insert(this);
        firstByte_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(firstByte_, &QSocketNotifier::activated, this, [this] { chooseTransport(); });
    }

    ~Connection() override {
        if (socket_ == nullptr) {
            ::close(static_cast<int>(descriptor_));
        }
        server_.connections_.remove(this);
        server_.requestFinished(peer_, counted_);
    }

private:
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
        connect(socket_, &QSslSocket::disconnected, this, [this] { end(); });
        connect(socket_, &QSslSocket::errorOccurred, this, [this] {
            if (!answered_) {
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

    void readSome() {
        if (!reading_) {
            socket_->readAll();
            return;
        }
        const QByteArray bytes = socket_->readAll();
        if (bytes.isEmpty()) {
            return;
        }
        switch (reader_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
            case HttpRequestReader::State::Reading:
                return;
            case HttpRequestReader::State::Refused:
                answer(HttpAnswer::text(reader_.status(),
                                        std::string(HttpAnswer::reasonOf(reader_.status())) + "\n"));
                return;
            case HttpRequestReader::State::Complete:
                dispatch();
                return;
        }
    }

    void dispatch() {
        reading_ = false;
        const std::string_view host = reader_.header("host");
        if (!server_.hosts_.allows(host)) {
            answer(HttpAnswer::text(421, "Este endereço não é o deste computador.\n"));
            return;
        }
        if (!encrypted_) {
            answer(HttpAnswer::redirect(308, "https://" + std::string(HostNames::hostPart(host)) + ":" +
                                                 std::to_string(server_.serverPort()) +
                                                 std::string(reader_.target())));
            return;
        }
        const QPointer<Connection> self(this);
        const Respond respond = [self](const HttpAnswer& answer) {
            if (self && !self->answered_) {
                self->answer(answer);
            }
        };
        try {
            server_.handler_(PeerRequest{reader_, peer_}, respond);
        } catch (const std::exception&) {
            respond(HttpAnswer::text(500, "Erro interno.\n"));
        }
    }

    void answer(const HttpAnswer& answer) {
        answered_ = true;
        server_.requestFinished(peer_, counted_);
        const std::string wire = answer.serialized();
        socket_->write(wire.data(), static_cast<qint64>(wire.size()));
        if (answer.isStream()) {
            openStream(answer);
            return;
        }
        // The answer goes out whole before the connection closes, within the same deadline.
        socket_->disconnectFromHost();
    }

    // A streamed answer has no deadline while it lasts; its bound keeps what it holds small.
    void openStream(const HttpAnswer& answer) {
        deadline_.stop();
        unreadBound_ = answer.streamUnreadBound;
        const int size = kStreamSendBuffer;
        ::setsockopt(static_cast<int>(socket_->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &size,
                     sizeof size);
        answer.streamOpened(std::unique_ptr<AnswerStream>(new Stream(this)));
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

    bool streaming() const { return !ending_ && socket_->state() == QAbstractSocket::ConnectedState; }

    // What was sent goes out before the close, within the request's time.
    void closeStream() {
        if (ending_) {
            return;
        }
        deadline_.start(server_.limits_.requestTime);
        socket_->disconnectFromHost();
    }

    void end() {
        if (ending_) {
            return;
        }
        ending_ = true;
        if (socket_ != nullptr) {
            socket_->abort();
        }
        deleteLater();
    }

    ConsoleServer& server_;
    qintptr descriptor_;
    QHostAddress peer_;
    HttpRequestReader reader_;
    QTimer deadline_;
    QSocketNotifier* firstByte_ = nullptr;
    QSslSocket* socket_ = nullptr;
    bool encrypted_ = false;
    bool reading_ = true;
    bool answered_ = false;
    bool ending_ = false;
    bool counted_ = true;
    std::size_t unreadBound_ = 0;
};

ConsoleServer::ConsoleServer(const QSslConfiguration& tls, HostNames hosts, RequestHandler handler,
                             ConnectionLimits limits, QObject* parent)
    : QTcpServer(parent),
      tls_(tls),
      hosts_(std::move(hosts)),
      handler_(std::move(handler)),
      limits_(limits) {}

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
    int& unfinished = unfinishedByAddress_[peer];
    if (connections_.size() >= limits_.maxConnections || unfinished >= limits_.maxUnfinishedPerAddress) {
        if (unfinished == 0) {
            unfinishedByAddress_.remove(peer);
        }
        ::close(static_cast<int>(descriptor));
        return;
    }
    ++unfinished;
    new Connection(*this, descriptor, peer);
}

void ConsoleServer::requestFinished(const QHostAddress& peer, bool& counted) {
    if (!counted) {
        return;
    }
    counted = false;
    const auto found = unfinishedByAddress_.find(peer);
    if (found != unfinishedByAddress_.end() && --found.value() <= 0) {
        unfinishedByAddress_.erase(found);
    }
}

}  // namespace consulta::webconsole

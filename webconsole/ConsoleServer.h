// The console's port: HTTPS (TLS 1.2 and 1.3 only, ECDHE with AEAD ciphers) and, on the same
// port, plain HTTP that only redirects to HTTPS. The first byte a client sends tells them
// apart: a TLS handshake starts with 0x16, which no HTTP method does. One request per
// connection (a streamed answer, a live feed, stays open under its own bound), under limits on
// its head, its body, its time and on the requests one address may leave unfinished, so a slow
// or greedy peer holds little and nothing for long.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QTcpServer>
#include <chrono>
#include <cstddef>
#include <functional>

#include "webconsole/HostNames.h"
#include "webconsole/HttpAnswer.h"
#include "webconsole/HttpRequestReader.h"

namespace consulta::webconsole {

struct ConnectionLimits {
    std::chrono::milliseconds requestTime{10000};  // connect to the request's last byte
    std::size_t maxBody = 1024 * 1024;
    int maxUnfinishedPerAddress = 16;
    int maxConnections = 256;
};

// A complete request over TLS from an allowed Host, and how to answer it: at once or later from
// the same thread (an answer for a connection that has ended meanwhile goes nowhere).
struct PeerRequest {
    const HttpRequestReader& request;
    QHostAddress peer;
};
using Respond = std::function<void(const HttpAnswer&)>;
using RequestHandler = std::function<void(const PeerRequest&, const Respond&)>;

class ConsoleServer final : public QTcpServer {
    Q_OBJECT
public:
    ConsoleServer(const QSslConfiguration& tls, HostNames hosts, RequestHandler handler,
                  ConnectionLimits limits = {}, QObject* parent = nullptr);
    ~ConsoleServer() override;

    // TLS 1.2 or later, the server's current ECDHE key exchanges with AEAD ciphers only, no
    // client certificate asked; with the pair in the two PEM files. Empty, with `error` saying
    // which file and why, when they cannot be used.
    static QSslConfiguration tlsFromFiles(const QString& certificatePath, const QString& keyPath,
                                          QString& error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    class Connection;
    friend class Connection;
    // `counted` says whether the connection's request still counts as unfinished for its address.
    void requestFinished(const QHostAddress& peer, bool& counted);

    QSslConfiguration tls_;
    HostNames hosts_;
    RequestHandler handler_;
    ConnectionLimits limits_;
    QSet<Connection*> connections_;
    QHash<QHostAddress, int> unfinishedByAddress_;
};

}  // namespace consulta::webconsole

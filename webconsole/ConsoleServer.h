// The console's port: HTTPS (TLS 1.2 and 1.3 only, ECDHE with AEAD ciphers) and, on the same
// port, plain HTTP that only redirects to HTTPS. The first byte a client sends tells them
// apart: a TLS handshake starts with 0x16, which no HTTP method does. Over TLS a connection
// carries one request after another (keep-alive), each read whole and answered before the next
// is read; every request is under limits on its head, its body and its time, a kept connection
// on how long it may idle, and an address on the connections it may hold, so a slow or greedy
// peer holds little and nothing for long. A streamed answer (a live feed) is a connection's last
// and stays open under its own bound on what its client leaves unread.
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
#include <string>
#include <string_view>

#include "http/HostNames.h"
#include "http/RequestReader.h"
#include "webconsole/HttpAnswer.h"

namespace consulta::webconsole {

struct ConnectionLimits {
    // A request from its first byte (for a connection's first request, from the connect, TLS
    // handshake included) to its last; a body streamed to a file has more (below).
    std::chrono::milliseconds requestTime{10000};
    // A kept connection with no request begun is closed after this.
    std::chrono::milliseconds idleTime{30000};
    // A target of 2,048 bytes, a head of 16 KiB and 64 headers, a body of 1 MiB in memory.
    http::RequestLimits request{
        .maxTarget = 2048, .maxHead = 16 * 1024, .maxHeaders = 64, .readsBody = true, .maxBody = 1024 * 1024};
    // Connections one address may hold open, unfinished or kept idle (a browser opens six).
    int maxConnectionsPerAddress = 16;
    int maxConnections = 256;
};

// Which requests have their body written to a file as it arrives rather than held in memory,
// and where: a list sent from the browser or the API (POST /api/listas) may be as large as any
// list the import folder takes. Off when `streams` is empty.
//
// To switch a route to it: give ConsoleServer a BodyStreaming whose `streams` answers true for
// ("POST", "/api/listas"), `spoolFolder` a folder on the import folder's file system (the data
// folder's, say) and `maxBody` the lists' cap (host::ImportFolder::Limits::maxListBytes, from
// CONSULTA_IMPORT_MAX_LIST_MB). The route then reads `request.spool()` instead of
// `request.body()`: its fd() and size(), and keepAs(path) to give it a name in importar/ before
// answering (the file is unnamed and goes with the request otherwise).
struct BodyStreaming {
    std::function<bool(std::string_view method, std::string_view path)> streams;
    std::string spoolFolder;
    std::size_t maxBody = std::size_t(256) << 20;
    // A streamed body must come at this rate at least: its time is requestTime and its declared
    // length at this rate, so a large list over a slow network is not cut, and a trickle is.
    std::size_t minBytesPerSecond = 64 * 1024;
};

// A complete request over TLS from an allowed Host, and how to answer it: at once or later from
// the same thread (an answer for a connection that has ended meanwhile goes nowhere). The
// request, and its body's file, last until the answer is given.
struct PeerRequest {
    const http::RequestReader& request;
    QHostAddress peer;
};
using Respond = std::function<void(const HttpAnswer&)>;
using RequestHandler = std::function<void(const PeerRequest&, const Respond&)>;

class ConsoleServer final : public QTcpServer {
    Q_OBJECT
public:
    ConsoleServer(const QSslConfiguration& tls, http::HostNames hosts, RequestHandler handler,
                  ConnectionLimits limits = {}, BodyStreaming streaming = {}, QObject* parent = nullptr);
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
    void connectionEnded(const QHostAddress& peer);

    QSslConfiguration tls_;
    http::HostNames hosts_;
    RequestHandler handler_;
    ConnectionLimits limits_;
    BodyStreaming streaming_;
    QSet<Connection*> connections_;
    QHash<QHostAddress, int> connectionsByAddress_;
};

}  // namespace consulta::webconsole

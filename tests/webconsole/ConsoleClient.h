// The real server's console as a client on loopback meets it: the server started over a data
// folder with its console on a free port, and one request at a time sent over TLS (or plain),
// from any 127.x.y.z address, its answer read back.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>
#include <QSslSocket>
#include <chrono>
#include <optional>
#include <string>

#include "tests/support/ChildProcess.h"

namespace consulta::testing {

struct WireAnswer {
    int status = 0;  // 0: no answer before the connection closed
    QByteArray head;
    QByteArray body;

    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith(name.toLower() + ":")) {
                return line.mid(name.size() + 1).trimmed();
            }
        }
        return {};
    }
};

// Sends `request` whole and reads until the answer's body is in (or only its head for a stream
// that stays open), the connection closes, or nothing comes for `waitMs`.
inline WireAnswer exchange(quint16 port, const QByteArray& request, bool tls = true,
                           const QString& from = QStringLiteral("127.0.0.1"), int waitMs = 5000) {
    WireAnswer answer;
    QSslSocket socket;
    socket.bind(QHostAddress(from));
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);  // the console's own self-signed certificate
    if (tls) {
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(waitMs)) {
            return answer;
        }
    } else {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(waitMs)) {
            return answer;
        }
    }
    socket.write(request);
    QByteArray bytes;
    for (;;) {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            answer.head = bytes.left(headEnd);
            answer.status = bytes.mid(9, 3).toInt();
            const QByteArray length = answer.header("Content-Length");
            if (length.isEmpty()) {
                return answer;  // a stream: its head says enough
            }
            if (bytes.size() - headEnd - 4 >= length.toLongLong()) {
                answer.body = bytes.mid(headEnd + 4, length.toLongLong());
                return answer;
            }
        }
        if (!socket.waitForReadyRead(waitMs)) {
            return answer;
        }
        bytes += socket.readAll();
    }
}

// consulta-precos-server over `folder`, its terminals and its console on free loopback ports.
class RunningServer {
public:
    RunningServer(const std::string& server, const std::string& folder) : errors_(folder + "/server.err") {
        process_.emplace(std::vector<std::string>{server, "--data", folder},
                         std::vector<std::string>{"CONSULTA_CONSOLE_PORT=any", "TERMLINK_PORT=0",
                                                  "TERMLINK_BIND=127.0.0.1", "TERMLINK_WEB_PORT=0"},
                         errors_);
        const std::string prefix = "Console web em https://127.0.0.1:";
        const std::optional<std::string> line = process_->lineStartingWith(prefix, std::chrono::seconds(20));
        EXPECT_TRUE(line) << readAll(errors_);
        if (line) {
            port_ = static_cast<quint16>(std::stoi(line->substr(prefix.size())));
        }
    }

    quint16 port() const { return port_; }
    ChildProcess& process() { return *process_; }

private:
    std::string errors_;
    std::optional<ChildProcess> process_;
    quint16 port_ = 0;
};

}  // namespace consulta::testing

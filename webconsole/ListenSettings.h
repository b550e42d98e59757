// Where the web console listens: CONSULTA_CONSOLE_PORT (9103 unless set; 0 turns the console
// off; "any" takes a free port, which the log's line names, as the terminals' ports do), on the terminals'
// bind address (TERMLINK_BIND), and the names the shop gives this machine beside its own (TERMLINK_WEB_HOSTS,
// as the web terminals take them).
#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

namespace consulta::webconsole {

struct ListenSettings {
    static constexpr const char* kPortVariable = "CONSULTA_CONSOLE_PORT";
    static constexpr quint16 kDefaultPort = 9103;

    QHostAddress bindAddress{QHostAddress::Any};
    quint16 port = kDefaultPort;  // 0: no console
    bool anyPort = false;         // a free port the system picks
    QStringList extraHostNames;

    // Nothing, with `error` naming the variable and its value, when the bind address or the
    // names are set but unusable: the console then stays off rather than listen elsewhere.
    static std::optional<ListenSettings> fromEnvironment(QString& error);
};

}  // namespace consulta::webconsole

#include "webconsole/ListenSettings.h"

#include <cstdlib>
#include <string_view>

#include "common/EnvironmentSetting.h"

namespace consulta::webconsole {

namespace {

constexpr const char* kBindVariable = "TERMLINK_BIND";
constexpr const char* kHostsVariable = "TERMLINK_WEB_HOSTS";

}  // namespace

std::optional<ListenSettings> ListenSettings::fromEnvironment(QString& error) {
    ListenSettings settings;
    if (const char* port = std::getenv(kPortVariable); port != nullptr && std::string_view(port) == "any") {
        settings.anyPort = true;
    } else {
        settings.port =
            static_cast<quint16>(common::EnvironmentSetting{kPortVariable, kDefaultPort, 0, 65535}.read());
    }
    if (const char* bind = std::getenv(kBindVariable); bind != nullptr) {
        // The terminals take a dotted-quad IPv4 address only; the console follows them.
        const QHostAddress address(QString::fromLocal8Bit(bind));
        if (address.protocol() != QAbstractSocket::IPv4Protocol) {
            error = QStringLiteral("%1 is not an IPv4 address: %2")
                        .arg(kBindVariable, QString::fromLocal8Bit(bind));
            return std::nullopt;
        }
        settings.bindAddress = address;
    }
    if (const char* hosts = std::getenv(kHostsVariable); hosts != nullptr) {
        for (const QString& name : QString::fromLocal8Bit(hosts).split(u',', Qt::SkipEmptyParts)) {
            const QString trimmed = name.trimmed().toLower();
            if (trimmed.isEmpty() || trimmed.contains(u' ') || trimmed.contains(u'/')) {
                error = QStringLiteral("%1 is not a list of host names (comma-separated): %2")
                            .arg(kHostsVariable, QString::fromLocal8Bit(hosts));
                return std::nullopt;
            }
            settings.extraHostNames.append(trimmed);
        }
    }
    return settings;
}

}  // namespace consulta::webconsole

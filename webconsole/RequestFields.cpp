#include "webconsole/RequestFields.h"

#include <QByteArray>
#include <QUrl>

namespace consulta::webconsole {

QString formField(std::string_view body, std::string_view name) {
    std::size_t at = 0;
    while (at <= body.size()) {
        std::size_t end = body.find('&', at);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        const std::string_view pair = body.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            QByteArray value(pair.data() + equals + 1, static_cast<qsizetype>(pair.size() - equals - 1));
            value.replace('+', ' ');
            return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        }
        at = end + 1;
    }
    return {};
}

std::string cookieValue(std::string_view header, std::string_view name) {
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) {
            ++at;
        }
        std::size_t end = header.find(';', at);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        const std::string_view pair = header.substr(at, end - at);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        at = end + 1;
    }
    return {};
}

bool isOwnOrigin(std::string_view origin, std::string_view host) {
    constexpr std::string_view kScheme = "https://";
    return !host.empty() && origin.size() == kScheme.size() + host.size() &&
           origin.substr(0, kScheme.size()) == kScheme && origin.substr(kScheme.size()) == host;
}

}  // namespace consulta::webconsole

#include "webconsole/ApiSection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace consulta::webconsole {

HttpAnswer jsonAnswer(int status, std::string body) {
    HttpAnswer answer = HttpAnswer::text(status, std::move(body));
    answer.contentType = "application/json; charset=utf-8";
    return answer;
}

HttpAnswer jsonError(int status, std::string_view message, std::string_view field) {
    QJsonObject object{
        {QStringLiteral("mensagem"), QString::fromUtf8(message.data(), qsizetype(message.size()))}};
    if (!field.empty()) {
        object.insert(QStringLiteral("campo"), QString::fromUtf8(field.data(), qsizetype(field.size())));
    }
    return jsonAnswer(status, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

HttpAnswer managerOnly() {
    return jsonError(403, "Só um gerente pode fazer isto.");
}

}  // namespace consulta::webconsole

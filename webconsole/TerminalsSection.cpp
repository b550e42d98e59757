#include "webconsole/TerminalsSection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <vector>

#include "audit/AuditTime.h"
#include "audit/AuditTrail.h"
#include "common/Errors.h"
#include "link/TerminalLink.h"
#include "service/IntegerText.h"
#include "service/TerminalService.h"
#include "webconsole/ActingAuthor.h"

namespace consulta::webconsole {

namespace {

// "AAAA-MM-DD HH:MM:SS", local.
QString momentText(const common::LocalTime& time) {
    std::string text;
    audit::audittime::appendMoment(text, time);
    return QString::fromStdString(text.substr(0, 19));
}

QString text(std::u16string_view text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// A message line as the page's edit box takes it: a text of at most its length.
std::optional<HttpAnswer> lineRefusal(const QJsonValue& value, int number) {
    const std::string field = "linha" + std::to_string(number);
    if (!value.isUndefined() && !value.isString()) {
        return jsonError(422, "A linha " + std::to_string(number) + " precisa ser um texto.", field);
    }
    if (value.toString().size() > TerminalsSection::kMostLineCharacters) {
        return jsonError(422,
                         "A linha " + std::to_string(number) + " aceita no máximo " +
                             std::to_string(TerminalsSection::kMostLineCharacters) + " caracteres.",
                         field);
    }
    return std::nullopt;
}

}  // namespace

TerminalsSection::TerminalsSection(link::TerminalLink& link, service::TerminalService& service,
                                   audit::AuditTrail& record, const common::LocalClock& clock)
    : link_(link), service_(service), record_(record), clock_(clock), tally_(clock) {
    service_.addListener(tally_);
}

TerminalsSection::~TerminalsSection() {
    service_.removeListener(tally_);
}

bool TerminalsSection::answer(const ApiRequest& request, const Respond& respond) {
    if (request.path == "terminais") {
        if (!request.isRead()) {
            respond(jsonError(405, "Use GET.", "metodo"));
            return true;
        }
        respond(jsonAnswer(200, terminalList()));
        return true;
    }
    if (request.path == "mensagens") {
        if (request.method != "POST") {
            respond(jsonError(405, "Use POST.", "metodo"));
            return true;
        }
        sendMessage(request, respond);
        return true;
    }
    return false;
}

std::string TerminalsSection::terminalList() {
    const common::LocalTime now = clock_.now();
    QJsonArray listed;
    for (const link::ConnectedTerminal& terminal : link_.connectedTerminals()) {
        const std::optional<link::TerminalDetails> details =
            link_.terminalDetails(static_cast<std::uint16_t>(static_cast<std::uint32_t>(terminal.socket)));
        const TerminalTally::Tally tally = tally_.of(terminal.address, terminal.socket);
        QJsonObject entry{
            {QStringLiteral("endereco"), text(terminal.address)},
            {QStringLiteral("socket"), terminal.socket},
            {QStringLiteral("tipo"), details && details->kind == link::TerminalDetails::Kind::Web
                                         ? QStringLiteral("web")
                                         : QStringLiteral("TCP")},
            {QStringLiteral("respostas_hoje"), static_cast<qint64>(tally.answersToday)},
        };
        entry.insert(QStringLiteral("desde"),
                     details ? QJsonValue(momentText({now.utc - details->connectedFor, now.offset}))
                             : QJsonValue(QJsonValue::Null));
        entry.insert(QStringLiteral("ultima_consulta"), tally.lastQuery
                                                            ? QJsonValue(momentText(*tally.lastQuery))
                                                            : QJsonValue(QJsonValue::Null));
        entry.insert(QStringLiteral("ultimo_codigo"),
                     tally.lastQuery ? QJsonValue(text(tally.lastBarcode)) : QJsonValue(QJsonValue::Null));
        listed.append(entry);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("terminais"), listed}})
        .toJson(QJsonDocument::Compact)
        .toStdString();
}

void TerminalsSection::sendMessage(const ApiRequest& request, const Respond& respond) {
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(request.peer.request.body()));
    if (!document.isObject()) {
        respond(jsonError(400, "O corpo precisa ser um objeto JSON."));
        return;
    }
    const QJsonObject body = document.object();
    for (int number : {1, 2}) {
        if (std::optional<HttpAnswer> refusal =
                lineRefusal(body.value(QStringLiteral("linha%1").arg(number)), number)) {
            respond(*refusal);
            return;
        }
    }
    // The display time as the page's box reads it, so the same texts are refused the same way.
    const QJsonValue time = body.value(QStringLiteral("tempo"));
    if (!time.isDouble() && !time.isString()) {
        respond(jsonError(422, "Diga o tempo de exibição, em segundos.", "tempo"));
        return;
    }
    const QString timeText = time.isString() ? time.toString() : QString::number(time.toDouble(), 'g', 17);
    std::int32_t displayTime = 0;
    try {
        displayTime = service::integertext::toInt32(timeText.toStdU16String());
    } catch (const common::ConversionError& error) {
        respond(jsonError(422, std::string(error.what()) + ".", "tempo"));
        return;
    }
    const QJsonValue socket = body.value(QStringLiteral("socket"));
    if (!socket.isUndefined() && !socket.isNull() &&
        (!socket.isDouble() || socket.toDouble() != static_cast<double>(socket.toInteger()))) {
        respond(jsonError(422, "O socket precisa ser um número inteiro.", "socket"));
        return;
    }
    // The message page is only open while the service runs.
    if (!service_.running()) {
        respond(jsonError(409, "O serviço está parado: inicie-o para enviar mensagens."));
        return;
    }
    std::vector<link::ConnectedTerminal> targets = link_.connectedTerminals();
    if (socket.isDouble()) {
        std::erase_if(targets, [wanted = socket.toInteger()](const link::ConnectedTerminal& terminal) {
            return terminal.socket != wanted;
        });
        if (targets.empty()) {
            respond(jsonError(
                404, "Nenhum terminal conectado com o socket " + std::to_string(socket.toInteger()) + ".",
                "socket"));
            return;
        }
    }
    const std::u16string line1 = body.value(QStringLiteral("linha1")).toString().toStdU16String();
    const std::u16string line2 = body.value(QStringLiteral("linha2")).toString().toStdU16String();
    {
        const ActingAuthor author(record_, request.caller);
        for (const link::ConnectedTerminal& target : targets) {
            service_.sendMessageTo(target, line1, line2, displayTime);
        }
    }
    respond(jsonAnswer(200, "{\"enviadas\":" + std::to_string(targets.size()) + "}"));
}

}  // namespace consulta::webconsole

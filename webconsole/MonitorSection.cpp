#include "webconsole/MonitorSection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "audit/AuditTrail.h"
#include "common/Utf8.h"
#include "service/TerminalService.h"
#include "webconsole/ActingAuthor.h"

namespace consulta::webconsole {

namespace {

constexpr std::string_view kLineEvent = "linha";
constexpr std::string_view kServiceEvent = "servico";

std::string lineEvent(std::u16string_view line) {
    return MonitorSection::event(kLineEvent, common::utf8::fromUtf16(line));
}

}  // namespace

MonitorSection::MonitorSection(service::ActivityLog& log, service::TerminalService& service,
                               audit::AuditTrail& record, host::SlotGuard guard)
    : log_(log), service_(service), record_(record), guard_(std::move(guard)) {
    log_.addListener(*this);
    service_.addListener(*this);
    QObject::connect(&keepAlive_, &QTimer::timeout, &keepAlive_,
                     [this] { guard_([this] { broadcast(": ativo\n\n"); }); });
}

MonitorSection::~MonitorSection() {
    service_.removeListener(*this);
    log_.removeListener(*this);
}

std::string MonitorSection::event(std::string_view name, std::string_view data) {
    std::string text = "event: ";
    text.append(name).append("\n");
    for (std::size_t at = 0;;) {
        const std::size_t end = data.find('\n', at);
        std::string_view piece =
            data.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!piece.empty() && piece.back() == '\r') {
            piece.remove_suffix(1);
        }
        // A bare carriage return would end the field too.
        std::string field(piece);
        std::replace(field.begin(), field.end(), '\r', ' ');
        text.append("data: ").append(field).append("\n");
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    text.append("\n");
    return text;
}

std::string MonitorSection::stateJson() const {
    return service_.running() ? R"({"ativo":true})" : R"({"ativo":false})";
}

std::string MonitorSection::stateEvent() const {
    return event(kServiceEvent, stateJson());
}

bool MonitorSection::answer(const ApiRequest& request, const Respond& respond) {
    if (request.path == "servico") {
        if (request.isRead()) {
            respond(jsonAnswer(200, stateJson()));
        } else if (request.method == "POST") {
            changeService(request, respond);
        } else {
            respond(jsonError(405, "Use GET ou POST.", "metodo"));
        }
        return true;
    }
    if (request.path == "monitor/eventos") {
        if (request.method != "GET") {
            respond(jsonError(405, "Use GET.", "metodo"));
            return true;
        }
        dropClosedStreams();
        if (streams_.size() >= kMostStreams) {
            respond(jsonError(503, "Muitos monitores abertos ao mesmo tempo: feche um e tente de novo."));
            return true;
        }
        respond(HttpAnswer::stream(
            "text/event-stream; charset=utf-8", kUnreadBound,
            [this](std::unique_ptr<AnswerStream> stream) { openStream(std::move(stream)); }));
        return true;
    }
    return false;
}

void MonitorSection::changeService(const ApiRequest& request, const Respond& respond) {
    if (!request.caller.isManager()) {
        respond(managerOnly());
        return;
    }
    const QJsonDocument body =
        QJsonDocument::fromJson(QByteArray::fromStdString(request.peer.request.body()));
    const QJsonValue wanted = body.object().value(QStringLiteral("ativo"));
    if (!wanted.isBool()) {
        respond(jsonError(422, "Diga se o serviço deve ficar ativo: {\"ativo\": true} ou false.", "ativo"));
        return;
    }
    if (wanted.toBool() != service_.running()) {
        std::u16string_view refusal;
        {
            const ActingAuthor author(record_, request.caller);
            refusal = service_.toggleService(service::TerminalService::RefusalShown::ToCaller);
        }
        if (!refusal.empty()) {
            respond(jsonError(502, common::utf8::fromUtf16(refusal)));
            return;
        }
    }
    respond(jsonAnswer(200, stateJson()));
}

void MonitorSection::openStream(std::unique_ptr<AnswerStream> stream) {
    // The newest kept lines that fit in half the client's bound: in practice all of them.
    std::vector<std::string> kept;
    kept.reserve(service::ActivityLog::kKeptLines);
    log_.forEachKeptLine([&kept](std::u16string_view line) { kept.push_back(lineEvent(line)); });
    std::size_t first = kept.size();
    std::size_t size = 0;
    while (first > 0 && size + kept[first - 1].size() <= kUnreadBound / 2) {
        size += kept[--first].size();
    }
    std::string opening = "retry: 3000\n\n";
    opening.reserve(opening.size() + size + 64);
    for (std::size_t at = first; at < kept.size(); ++at) {
        opening += kept[at];
    }
    opening += stateEvent();
    if (!stream->send(opening)) {
        return;
    }
    streams_.push_back(std::move(stream));
    if (!keepAlive_.isActive()) {
        keepAlive_.start(kKeepAliveMs);
    }
}

void MonitorSection::broadcast(std::string_view bytes) {
    std::erase_if(streams_,
                  [bytes](const std::unique_ptr<AnswerStream>& stream) { return !stream->send(bytes); });
    if (streams_.empty()) {
        keepAlive_.stop();
    }
}

void MonitorSection::dropClosedStreams() {
    std::erase_if(streams_, [](const std::unique_ptr<AnswerStream>& stream) { return !stream->isOpen(); });
}

void MonitorSection::lineAppended(std::u16string_view line) {
    if (!streams_.empty()) {
        broadcast(lineEvent(line));
    }
}

void MonitorSection::serviceStarted() {
    broadcast(stateEvent());
}

void MonitorSection::serviceStopped() {
    broadcast(stateEvent());
}

}  // namespace consulta::webconsole

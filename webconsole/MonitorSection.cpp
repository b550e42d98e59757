#include "webconsole/MonitorSection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <charconv>

#include "audit/AuditTrail.h"
#include "common/Utf8.h"
#include "service/TerminalService.h"
#include "webconsole/ActingAuthor.h"

namespace consulta::webconsole {

namespace {

constexpr std::string_view kLineEvent = "linha";
constexpr std::string_view kServiceEvent = "servico";
// The kept lines follow from the first: what the client showed before is not the log's now.
constexpr std::string_view kFromTheStart = "event: inicio\ndata: \n\n";

std::string lineEvent(std::uint64_t number, std::u16string_view line) {
    return "id: " + std::to_string(number) + "\n" +
           MonitorSection::event(kLineEvent, common::utf8::fromUtf16(line));
}

// The line number a Last-Event-ID names: decimal digits alone.
std::optional<std::uint64_t> lineNumber(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

MonitorSection::MonitorSection(service::ActivityLog& log, service::TerminalService& service,
                               audit::AuditTrail& record, host::SlotGuard guard, Clock now)
    : log_(log), service_(service), record_(record), guard_(std::move(guard)), now_(std::move(now)) {
    log_.addListener(*this);
    service_.addListener(*this);
    QObject::connect(&keepAlive_, &QTimer::timeout, &keepAlive_, [this] { guard_([this] { keepAlive(); }); });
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
        const std::optional<std::uint64_t> lastSeen =
            lineNumber(request.peer.request.header("last-event-id"));
        respond(HttpAnswer::stream("text/event-stream; charset=utf-8", kUnreadBound,
                                   [this, lastSeen](std::unique_ptr<AnswerStream> stream) {
                                       openStream(std::move(stream), lastSeen);
                                   }));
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

void MonitorSection::openStream(std::unique_ptr<AnswerStream> stream, std::optional<std::uint64_t> lastSeen) {
    std::vector<std::u16string_view> kept;
    kept.reserve(service::ActivityLog::kKeptLines);
    log_.forEachKeptLine([&kept](std::u16string_view line) { kept.push_back(line); });
    const std::uint64_t last = log_.linesAppended();
    const std::uint64_t firstKept = last - kept.size() + 1;
    // A client that comes back with a line still kept, or the last one, gets what followed it;
    // any other, the newest kept lines that fit in half its bound (in practice all of them).
    // What followed it that does not fit is sent as a fresh start.
    bool resumes = lastSeen && *lastSeen <= last && *lastSeen + 1 >= firstKept;
    std::vector<std::string> events;
    std::size_t size = 0;
    for (std::size_t at = kept.size(); at > 0; --at) {
        const std::uint64_t number = firstKept + at - 1;
        if (resumes && number <= *lastSeen) {
            break;
        }
        std::string event = lineEvent(number, kept[at - 1]);
        if (size + event.size() > kUnreadBound / 2) {
            resumes = false;
            break;
        }
        size += event.size();
        events.push_back(std::move(event));
    }
    std::string opening = "retry: 3000\n\n";
    if (!resumes) {
        opening += kFromTheStart;
    }
    opening.reserve(opening.size() + size + 64);
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        opening += *event;
    }
    opening += stateEvent();
    if (!stream->send(opening)) {
        return;
    }
    streams_.push_back({std::move(stream), now_()});
    if (!keepAlive_.isActive()) {
        keepAlive_.start(kKeepAliveMs);
    }
}

void MonitorSection::broadcast(std::string_view bytes) {
    std::erase_if(streams_, [bytes](const OpenStream& open) { return !open.stream->send(bytes); });
    if (streams_.empty()) {
        keepAlive_.stop();
    }
}

void MonitorSection::dropClosedStreams() {
    std::erase_if(streams_, [](const OpenStream& open) { return !open.stream->isOpen(); });
}

void MonitorSection::keepAlive() {
    const auto now = now_();
    std::erase_if(streams_, [now](const OpenStream& open) { return now - open.opened >= kStreamLifetime; });
    broadcast(": ativo\n\n");
}

void MonitorSection::lineAppended(std::u16string_view line) {
    if (!streams_.empty()) {
        broadcast(lineEvent(log_.linesAppended(), line));
    }
}

void MonitorSection::serviceStarted() {
    broadcast(stateEvent());
}

void MonitorSection::serviceStopped() {
    broadcast(stateEvent());
}

}  // namespace consulta::webconsole

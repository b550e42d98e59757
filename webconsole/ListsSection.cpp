#include "webconsole/ListsSection.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "audit/AuditTrail.h"
#include "common/Errors.h"
#include "host/ImportFolder.h"
#include "http/BodySpool.h"
#include "service/ActivityLog.h"
#include "webconsole/RequestFields.h"

namespace consulta::webconsole {

namespace {

using catalogue::csv::productcsv::LineNote;

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

qint64 number(std::size_t count) {
    return static_cast<qint64>(count);
}

QJsonArray notesJson(const std::vector<LineNote>& notes) {
    QJsonArray array;
    for (const LineNote& note : notes) {
        array.append(QJsonObject{{QStringLiteral("linha"), number(note.line)},
                                 {QStringLiteral("texto"), text(note.text)}});
    }
    return array;
}

QJsonValue textOrNull(const std::string& utf8) {
    return utf8.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text(utf8));
}

QJsonObject outcomeJson(const host::ListOutcome& outcome) {
    QJsonValue counts(QJsonValue::Null);
    if (outcome.applied) {
        counts = QJsonObject{{QStringLiteral("produtos"), number(outcome.counts.listed)},
                             {QStringLiteral("novos"), number(outcome.counts.inserted)},
                             {QStringLiteral("alterados"), number(outcome.counts.updated)},
                             {QStringLiteral("excluidos"), number(outcome.counts.deleted)}};
    }
    return QJsonObject{
        {QStringLiteral("arquivo"), text(outcome.shownName)},
        {QStringLiteral("quando"), QDateTime::fromSecsSinceEpoch(static_cast<qint64>(outcome.when))
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
        {QStringLiteral("situacao"),
         outcome.applied ? QStringLiteral("aplicada") : QStringLiteral("recusada")},
        {QStringLiteral("contagens"), counts},
        {QStringLiteral("motivo"), textOrNull(outcome.reason)},
        {QStringLiteral("relatorio"), textOrNull(outcome.reportPath)},
        {QStringLiteral("recusas"), notesJson(outcome.refusals)},
        {QStringLiteral("total_recusas"), number(outcome.refusalCount)},
        {QStringLiteral("avisos"), notesJson(outcome.warnings)},
        {QStringLiteral("total_avisos"), number(outcome.warningCount)},
        {QStringLiteral("mensagem"), text(outcome.logLine)},
    };
}

HttpAnswer objectAnswer(int status, const QJsonObject& object) {
    return jsonAnswer(status, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

// The one place a sent list's bytes come from: the file the port streamed the body to, or the
// body held in memory when the port did not stream it. The request's file goes with its answer;
// a copy of its descriptor keeps it for the worker, whatever becomes of the connection.
SentList sentListOf(const ApiRequest& request) {
    SentList list;
    if (const http::BodySpool* spool = request.peer.request.spool()) {
        list.file = common::UniqueFd(::fcntl(spool->fd(), F_DUPFD_CLOEXEC, 0));
        if (!list.file.valid()) {
            throw common::SystemError(std::string("a lista enviada não pôde ser lida: ") +
                                      std::strerror(errno));
        }
        list.size = spool->size();
    } else {
        list.inMemory = request.peer.request.body();
        list.size = list.inMemory.size();
    }
    return list;
}

}  // namespace

ListsSection::ListsSection(host::ImportFolder& folder, audit::AuditTrail* record, service::ActivityLog& log,
                           host::SlotGuard guard, std::chrono::milliseconds verdictWait)
    : folder_(folder), record_(record), log_(log), guard_(std::move(guard)), verdictWait_(verdictWait) {
    connect(&folder_, &host::ImportFolder::listFinished, this,
            [this](const host::ListOutcome& outcome) { listFinished(outcome); });
    worker_.post([path = folder_.folderPath()] { removeUnfinishedPlacements(path); });
}

ListsSection::~ListsSection() = default;

void ListsSection::guarded(const std::function<void()>& slot) const {
    guard_ ? guard_(slot) : slot();
}

void ListsSection::say(const std::string& line) const {
    log_.appendLine(QString::fromStdString("Console web: " + line).toStdU16String());
}

bool ListsSection::streamsBodyOf(std::string_view method, std::string_view path) {
    return method == "POST" && path == "/api/listas";
}

bool ListsSection::answer(const ApiRequest& request, const Respond& respond) {
    if (request.path != "listas") {
        return false;
    }
    if (request.method == "POST") {
        receive(request, respond);
        return true;
    }
    if (!request.isRead()) {
        respond(jsonError(405, "Método não permitido para as listas."));
        return true;
    }
    QJsonArray lists;
    const auto& outcomes = folder_.recentOutcomes();
    for (auto outcome = outcomes.rbegin(); outcome != outcomes.rend(); ++outcome) {
        lists.append(outcomeJson(*outcome));
    }
    respond(objectAnswer(200, QJsonObject{{QStringLiteral("listas"), lists}}));
    return true;
}

void ListsSection::receive(const ApiRequest& request, const Respond& respond) {
    if (!request.caller.isManager()) {
        respond(managerOnly());
        return;
    }
    const std::string name = formField(request.query, "nome").toStdString();
    if (const std::string problem = listNameProblem(name); !problem.empty()) {
        respond(jsonError(422, problem, "nome"));
        return;
    }
    auto list = std::make_shared<SentList>(sentListOf(request));
    if (list->size == 0) {
        respond(jsonError(422, "O arquivo enviado está vazio.", "arquivo"));
        return;
    }
    if (!folder_.isWatching()) {
        respond(jsonError(503,
                          "A pasta importar/ não está em uso nesta execução do programa; a lista não "
                          "foi recebida."));
        return;
    }
    if (sent_.count(name) > 0) {
        respond(jsonError(409, "Uma lista com este nome ainda está sendo recebida.", "nome"));
        return;
    }
    Sent& sent = sent_[name];
    sent.respond = respond;
    sent.user = request.caller.name;
    sent.address = request.peer.peer.toString().toStdString();
    worker_.post([this, folder = folder_.folderPath(), name, list] {
        const Placement placement = placeList(folder, name, *list);
        QMetaObject::invokeMethod(
            this, [this, name, placement] { guarded([&] { placementDone(name, placement); }); },
            Qt::QueuedConnection);
    });
}

void ListsSection::placementDone(const std::string& name, const Placement& placement) {
    const auto found = sent_.find(name);
    if (found == sent_.end()) {
        return;
    }
    Sent& sent = found->second;
    const std::string shown = host::ImportFolder::shownName(name);
    if (placement.result != Placement::Result::Placed) {
        const Respond respond = sent.respond;
        sent_.erase(found);
        if (placement.result == Placement::Result::NameTaken) {
            respond(jsonError(
                409,
                "Já há uma lista " + shown +
                    " esperando em importar/: espere que ela seja aplicada ou envie com outro nome.",
                "nome"));
        } else {
            say("a lista " + shown + " não foi recebida: " + placement.error);
            respond(jsonError(500, "A lista não foi recebida: " + placement.error));
        }
        return;
    }
    sent.placed = true;
    say(sent.user + " enviou a lista " + shown);
    if (record_ != nullptr) {
        record_->listSent(QString::fromStdString(shown).toStdU16String(),
                          QString::fromStdString(sent.user).toStdU16String(),
                          QString::fromStdString(sent.address).toStdU16String());
    }
    sent.ticket = ++tickets_;
    QTimer::singleShot(verdictWait_, this,
                       [this, name, ticket = sent.ticket] { guarded([&] { stillWaiting(name, ticket); }); });
}

void ListsSection::listFinished(const host::ListOutcome& outcome) {
    const auto found = sent_.find(outcome.fileName);
    if (found == sent_.end() || !found->second.placed) {
        return;  // not one sent from here, or one of that name the folder had before it
    }
    const Respond respond = found->second.respond;
    sent_.erase(found);
    QJsonObject answer = outcomeJson(outcome);
    if (!outcome.applied) {
        answer.insert(QStringLiteral("campo"), QStringLiteral("arquivo"));
    }
    respond(objectAnswer(outcome.applied ? 200 : 422, answer));
}

void ListsSection::stillWaiting(const std::string& name, std::uint64_t ticket) {
    const auto found = sent_.find(name);
    if (found == sent_.end() || found->second.ticket != ticket) {
        return;
    }
    const Respond respond = found->second.respond;
    sent_.erase(found);
    const std::string shown = host::ImportFolder::shownName(name);
    respond(objectAnswer(
        202, QJsonObject{
                 {QStringLiteral("arquivo"), text(shown)},
                 {QStringLiteral("mensagem"),
                  text("A lista " + shown +
                       " está em importar/ e ainda não foi aplicada; o resultado aparecerá nas listas.")}}));
}

}  // namespace consulta::webconsole

#include "webconsole/ConsoleRoutes.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <ctime>
#include <optional>

#include "access/PasswordHash.h"
#include "audit/AuditTime.h"
#include "audit/AuditTrail.h"
#include "common/SystemLocalClock.h"
#include "service/ActivityLog.h"
#include "webconsole/RequestFields.h"

namespace consulta::webconsole {

namespace {

std::string resource(const QString& name) {
    QFile file(QStringLiteral(":/console/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

void fill(std::string& page, std::string_view mark, std::string_view value) {
    const std::string key = "{{" + std::string(mark) + "}}";
    for (std::size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + value.size())) {
        page.replace(at, key.size(), value);
    }
}

// A text for an HTML page: the markup's own characters as entities, so nothing typed is markup.
std::string escaped(const QString& text) {
    return text.toHtmlEscaped().toStdString();
}

HttpAnswer htmlAnswer(int status, std::string page) {
    HttpAnswer answer = HttpAnswer::text(status, std::move(page));
    answer.contentType = "text/html; charset=utf-8";
    return answer;
}

HttpAnswer jsonError(int status, const QString& message, const QString& field = {}) {
    return webconsole::jsonError(status, message.toStdString(), field.toStdString());
}

// The page's own script and style: a name of letters and dashes, so no path reaches past them.
std::optional<const char*> staticTypeOf(std::string_view path) {
    const auto nameOk = [](std::string_view name) {
        return !name.empty() && std::all_of(name.begin(), name.end(),
                                            [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
    };
    for (const auto& [ending, type] : {std::pair{std::string_view(".js"), "text/javascript; charset=utf-8"},
                                       std::pair{std::string_view(".css"), "text/css; charset=utf-8"}}) {
        if (path.size() > ending.size() + 1 && path.front() == '/' && path.ends_with(ending) &&
            nameOk(path.substr(1, path.size() - 1 - ending.size()))) {
            return type;
        }
    }
    return std::nullopt;
}

std::string sessionCookie(const std::string& id, bool ending) {
    return std::string(ConsoleRoutes::kSessionCookie) + "=" + id +
           "; Secure; HttpOnly; SameSite=Strict; Path=/" + (ending ? "; Max-Age=0" : "");
}

// A name as it may stand in a log line: the names the access file takes, or a mark for any other.
QString nameForLog(const QString& name) {
    return access::AccessList::isAcceptableName(name.toStdString()) ? name
                                                                    : QStringLiteral("(nome inválido)");
}

// Runs `work` on the thread pool and `then` with its result back on the event loop's thread,
// unless `context` is gone by then.
template <typename Work, typename Then>
void offThread(QObject* context, Work work, Then then) {
    const QPointer<QObject> alive(context);
    QThreadPool::globalInstance()->start([alive, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, then = std::move(then), result = std::move(result)]() mutable {
                if (alive) {
                    then(std::move(result));
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace

ConsoleRoutes::ConsoleRoutes(std::string accessPath, service::ActivityLog& log)
    : access_(std::move(accessPath)), log_(log) {}

void ConsoleRoutes::say(const QString& line) {
    log_.appendLine((QStringLiteral("Console web: ") + line).toStdU16String());
}

void ConsoleRoutes::record(audit::AuditTrail::ConsoleAccess what, const QString& user,
                           const QHostAddress& peer) {
    if (record_ != nullptr) {
        record_->consoleAccess(what, user.toStdU16String(), peer.toString().toStdU16String());
    }
}

HttpAnswer ConsoleRoutes::signInPage(int status, const QString& notice) {
    if (access_.current().users().empty()) {
        return htmlAnswer(status, resource(QStringLiteral("sem-usuarios.html")));
    }
    std::string page = resource(QStringLiteral("entrar.html"));
    fill(page, "aviso", escaped(notice));
    return htmlAnswer(status, std::move(page));
}

HttpAnswer ConsoleRoutes::consolePage(const access::ConsoleSession& session) const {
    std::string page = resource(QStringLiteral("console.html"));
    fill(page, "csrf", session.csrfToken);
    fill(page, "usuario", session.user);
    fill(page, "papel", access::roleName(session.role));
    return htmlAnswer(200, std::move(page));
}

const access::ConsoleSession* ConsoleRoutes::sessionOf(const PeerRequest& peer, bool change,
                                                       HttpAnswer& refusal) {
    const std::string id = cookieValue(peer.request.header("cookie"), kSessionCookie);
    const access::ConsoleSession* session =
        id.empty() ? nullptr : sessions_.find(id, access_.current(), Clock::now());
    if (session == nullptr) {
        refusal = jsonError(401, QStringLiteral("Entre de novo: a sessão terminou."));
        return nullptr;
    }
    if (change && (!isOwnOrigin(peer.request.header("origin"), peer.request.header("host")) ||
                   peer.request.header(kCsrfHeader) != session->csrfToken)) {
        refusal = jsonError(403, QStringLiteral("Pedido recusado: ele não veio desta página."));
        return nullptr;
    }
    return session;
}

void ConsoleRoutes::answer(const PeerRequest& peer, const Respond& respond) {
    const std::string_view path = peer.request.path();
    const std::string_view method = peer.request.method();
    const bool get = method == "GET";
    if (const std::optional<const char*> type = staticTypeOf(path)) {
        if (!get) {
            respond(HttpAnswer::text(405, "Método não permitido.\n"));
            return;
        }
        std::string file = resource(QString::fromUtf8(path.substr(1).data(), qsizetype(path.size() - 1)));
        if (file.empty()) {
            respond(HttpAnswer::text(404, "Página não encontrada.\n"));
            return;
        }
        HttpAnswer answer = HttpAnswer::text(200, std::move(file));
        answer.contentType = *type;
        respond(answer);
        return;
    }
    if (path == "/api" || path.starts_with("/api/")) {
        answerApi(peer, respond);
        return;
    }
    HttpAnswer refusal;
    if (path == "/") {
        if (!get) {
            respond(HttpAnswer::text(405, "Método não permitido.\n"));
            return;
        }
        const access::ConsoleSession* session = sessionOf(peer, false, refusal);
        respond(session != nullptr ? consolePage(*session) : signInPage(200, {}));
        return;
    }
    if (path == "/entrar" && method == "POST") {
        signIn(peer, respond);
        return;
    }
    if (path == "/sair" && method == "POST") {
        const access::ConsoleSession* session = sessionOf(peer, true, refusal);
        if (session == nullptr) {
            respond(refusal);
            return;
        }
        say(QStringLiteral("%1 saiu").arg(QString::fromStdString(session->user)));
        record(audit::AuditTrail::ConsoleAccess::SignedOut, QString::fromStdString(session->user), peer.peer);
        sessions_.close(session->id);
        HttpAnswer answer = jsonError(200, QStringLiteral("Saiu."));
        answer.headers.emplace_back("Set-Cookie", sessionCookie("", true));
        respond(answer);
        return;
    }
    if (path == "/conta/senha" && method == "POST") {
        const access::ConsoleSession* session = sessionOf(peer, true, refusal);
        if (session == nullptr) {
            respond(refusal);
            return;
        }
        changePassword(*session, peer, respond);
        return;
    }
    respond(HttpAnswer::text(404, "Página não encontrada.\n"));
}

void ConsoleRoutes::addSection(std::unique_ptr<ApiSection> section) {
    sections_.push_back(std::move(section));
}

std::optional<Caller> ConsoleRoutes::tokenCaller(const PeerRequest& peer) {
    const std::string_view authorization = peer.request.header("authorization");
    constexpr std::string_view kScheme = "Bearer ";
    if (!authorization.starts_with(kScheme)) {
        return std::nullopt;
    }
    const access::AccessList list = access_.current();
    const access::ApiToken* token = list.tokenFor(
        authorization.substr(kScheme.size()), audit::audittime::localDay(common::SystemLocalClock().now()));
    if (token == nullptr) {
        return std::nullopt;
    }
    // A gerente makes the tokens, for the shop's own systems: they act with a gerente's rights.
    return Caller{token->name, access::Role::Manager, Caller::Kind::Token};
}

void ConsoleRoutes::answerApi(const PeerRequest& peer, const Respond& respond) {
    const std::string_view method = peer.request.method();
    const bool read = method == "GET" || method == "HEAD";
    std::optional<Caller> caller;
    if (peer.request.hasHeader("authorization")) {
        // No cookie rides along with a bearer token, so no other site can make a browser send
        // one: the token alone is the proof.
        caller = tokenCaller(peer);
        if (!caller) {
            HttpAnswer refusal = jsonError(401, QStringLiteral("Token inválido, vencido ou revogado."));
            refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
            respond(refusal);
            return;
        }
    } else {
        HttpAnswer refusal;
        const access::ConsoleSession* session = sessionOf(peer, !read, refusal);
        if (session == nullptr) {
            respond(refusal);
            return;
        }
        caller = Caller{session->user, session->role, Caller::Kind::Session};
    }
    std::string_view below = peer.request.path();
    below.remove_prefix(std::min<std::size_t>(below.size(), 5));  // "/api/"
    const ApiRequest request{peer, *caller, method, below, peer.request.query()};
    for (const std::unique_ptr<ApiSection>& section : sections_) {
        if (section->answer(request, respond)) {
            return;
        }
    }
    respond(jsonError(404, QStringLiteral("Caminho desconhecido da API."), QStringLiteral("caminho")));
}

void ConsoleRoutes::signIn(const PeerRequest& peer, const Respond& respond) {
    // A form of another site posted here by a visitor's browser is no sign-in of ours.
    if (!isOwnOrigin(peer.request.header("origin"), peer.request.header("host"))) {
        respond(HttpAnswer::text(403, "Pedido recusado: ele não veio desta página.\n"));
        return;
    }
    const std::string address = peer.peer.toString().toStdString();
    if (!throttle_.allows(address, Clock::now())) {
        respond(signInPage(
            429, QStringLiteral("Muitas tentativas deste endereço. Tente de novo daqui a 15 minutos.")));
        return;
    }
    const access::AccessList list = access_.current();
    if (list.users().empty()) {
        respond(signInPage(200, {}));
        return;
    }
    const QString name = formField(peer.request.body(), "usuario");
    const QString password = formField(peer.request.body(), "senha");
    const QHostAddress from = peer.peer;
    offThread(
        this, [list, name, password] { return list.signIn(name.toStdString(), password.toStdString()); },
        [this, name, from, respond](const std::optional<access::User>& user) {
            signedIn(user, name, from, respond);
        });
}

void ConsoleRoutes::signedIn(const std::optional<access::User>& user, const QString& name,
                             const QHostAddress& peer, const Respond& respond) {
    const std::string address = peer.toString().toStdString();
    if (!user) {
        const bool banned = throttle_.failed(address, Clock::now());
        say(QStringLiteral("entrada recusada para %1 de %2").arg(nameForLog(name), peer.toString()));
        record(audit::AuditTrail::ConsoleAccess::Refused, nameForLog(name), peer);
        if (banned) {
            say(QStringLiteral("%1 bloqueado por 15 minutos após %2 tentativas")
                    .arg(peer.toString())
                    .arg(access::SignInThrottle::kFailuresToBan));
        }
        respond(signInPage(401, QStringLiteral("Usuário ou senha incorretos.")));
        return;
    }
    throttle_.succeeded(address);
    const access::ConsoleSession& session = sessions_.open(*user, Clock::now());
    say(QStringLiteral("%1 entrou de %2").arg(QString::fromStdString(user->name), peer.toString()));
    record(audit::AuditTrail::ConsoleAccess::SignedIn, QString::fromStdString(user->name), peer);
    HttpAnswer answer = HttpAnswer::redirect(303, "/");
    answer.headers.emplace_back("Set-Cookie", sessionCookie(session.id, false));
    respond(answer);
}

void ConsoleRoutes::changePassword(const access::ConsoleSession& session, const PeerRequest& peer,
                                   const Respond& respond) {
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(peer.request.body())).object();
    const QString current = body.value(QStringLiteral("atual")).toString();
    const QString next = body.value(QStringLiteral("nova")).toString();
    if (static_cast<std::size_t>(next.toUtf8().size()) < access::passwordhash::kShortest) {
        respond(jsonError(422,
                          QStringLiteral("A nova senha precisa de ao menos %1 caracteres.")
                              .arg(access::passwordhash::kShortest),
                          QStringLiteral("nova")));
        return;
    }
    const std::string address = peer.peer.toString().toStdString();
    if (!throttle_.allows(address, Clock::now())) {
        respond(jsonError(
            429, QStringLiteral("Muitas tentativas deste endereço. Tente de novo daqui a 15 minutos.")));
        return;
    }
    struct Outcome {
        bool rightPassword = false;
        QString failure;
    };
    const access::AccessList list = access_.current();
    const std::string user = session.user;
    const std::string accessPath = access_.path();
    offThread(
        this,
        [list, user, accessPath, current, next] {
            Outcome outcome;
            if (!list.signIn(user, current.toStdString())) {
                return outcome;
            }
            outcome.rightPassword = true;
            try {
                const std::string hash = access::passwordhash::hash(next.toStdString());
                access::AccessFile(accessPath).update([&](access::AccessList& file) {
                    file.changePassword(user, hash, static_cast<std::int64_t>(std::time(nullptr)));
                });
            } catch (const std::exception& error) {
                outcome.failure = QString::fromLocal8Bit(error.what());
            }
            return outcome;
        },
        [this, user, address, respond](const Outcome& outcome) {
            const QString name = QString::fromStdString(user);
            if (!outcome.rightPassword) {
                throttle_.failed(address, Clock::now());
                respond(
                    jsonError(422, QStringLiteral("A senha atual não confere."), QStringLiteral("atual")));
            } else if (!outcome.failure.isEmpty()) {
                say(QStringLiteral("a senha de %1 não foi trocada: %2").arg(name, outcome.failure));
                respond(jsonError(500, QStringLiteral("A senha não foi trocada: ") + outcome.failure));
            } else {
                say(QStringLiteral("%1 trocou a própria senha").arg(name));
                respond(jsonError(200, QStringLiteral("Senha trocada. Entre de novo com a nova senha.")));
            }
        });
}

}  // namespace consulta::webconsole

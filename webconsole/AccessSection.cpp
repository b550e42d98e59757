#include "webconsole/AccessSection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <optional>
#include <utility>

#include "access/ApiToken.h"
#include "access/PasswordHash.h"
#include "audit/AuditTime.h"
#include "audit/AuditTrail.h"
#include "common/SystemLocalClock.h"
#include "service/ActivityLog.h"
#include "webconsole/OffThread.h"

namespace consulta::webconsole {

namespace {

constexpr int kMostTokenDays = 3650;

QString text(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

HttpAnswer objectAnswer(int status, const QJsonObject& object) {
    return jsonAnswer(status, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

HttpAnswer message(int status, const QString& said) {
    return objectAnswer(status, QJsonObject{{QStringLiteral("mensagem"), said}});
}

HttpAnswer badName() {
    return jsonError(422, "O nome deve ter de 1 a 32 letras sem acento, algarismos, '.', '_' ou '-'.",
                     "nome");
}

// The password a request gives for a user, or a 422 naming the field.
std::optional<std::string> passwordOf(const QJsonObject& body, HttpAnswer& refusal) {
    const std::string password = body.value(QStringLiteral("senha")).toString().toStdString();
    if (password.size() < access::passwordhash::kShortest) {
        refusal = jsonError(422,
                            QStringLiteral("A senha precisa de ao menos %1 caracteres.")
                                .arg(access::passwordhash::kShortest)
                                .toStdString(),
                            "senha");
        return std::nullopt;
    }
    return password;
}

std::size_t managerCount(const access::AccessList& list) {
    return static_cast<std::size_t>(
        std::count_if(list.users().begin(), list.users().end(),
                      [](const access::User& user) { return user.role == access::Role::Manager; }));
}

// Only a gerente signs in to look after the console: without one, nobody could.
void keepAManager(const access::AccessList& list, std::string_view removed) {
    const access::User* user = list.user(removed);
    if (user != nullptr && user->role == access::Role::Manager && managerCount(list) == 1) {
        throw access::AccessError("o último gerente não pode ser removido");
    }
}

// The request's JSON object and its acceptable "nome"; nothing when either is wrong, with
// the refusal answered.
std::optional<std::pair<QJsonObject, std::string>> namedBody(const ApiRequest& request,
                                                             const Respond& respond) {
    HttpAnswer refusal;
    const std::optional<QJsonObject> body = jsonObjectBody(request, refusal);
    if (!body) {
        respond(refusal);
        return std::nullopt;
    }
    std::string name = body->value(QStringLiteral("nome")).toString().toStdString();
    if (!access::AccessList::isAcceptableName(name)) {
        respond(badName());
        return std::nullopt;
    }
    return std::pair{*body, std::move(name)};
}

// A collection's own path: GET lists it, POST adds to it.
void answerCollection(const ApiRequest& request, const std::function<QJsonObject()>& listed,
                      const std::function<void()>& add, const Respond& respond) {
    if (request.isRead()) {
        respond(objectAnswer(200, listed()));
    } else if (request.method == "POST") {
        add();
    } else {
        respond(methodNotAllowed());
    }
}

QJsonValue lastDayValue(const std::optional<std::chrono::sys_days>& lastDay) {
    return lastDay ? QJsonValue(QString::fromStdString(audit::audittime::dayText(*lastDay))) : QJsonValue();
}

// "o usuário 'x' já existe" as an answer's sentence.
QString sentence(const std::string& said) {
    QString line = QString::fromStdString(said);
    if (!line.isEmpty()) {
        line[0] = line[0].toUpper();
    }
    return line + QLatin1Char('.');
}

}  // namespace

AccessSection::AccessSection(std::string accessPath, service::ActivityLog& log, audit::AuditTrail* record)
    : access_(std::move(accessPath)), log_(log), record_(record) {}

bool AccessSection::answer(const ApiRequest& request, const Respond& respond) {
    for (const std::string_view collection : {std::string_view("usuarios"), std::string_view("tokens")}) {
        std::string_view below = request.path;
        if (!below.starts_with(collection) ||
            (below.size() > collection.size() && below[collection.size()] != '/')) {
            continue;
        }
        below.remove_prefix(std::min(below.size(), collection.size() + 1));
        if (!request.caller.isManager()) {
            respond(managerOnly());
        } else if (collection == "usuarios") {
            answerUsers(request, below, respond);
        } else {
            answerTokens(request, below, respond);
        }
        return true;
    }
    return false;
}

void AccessSection::answerUsers(const ApiRequest& request, std::string_view below, const Respond& respond) {
    const access::AccessList& list = access_.current();
    if (below.empty()) {
        answerCollection(
            request,
            [&list] {
                QJsonArray users;
                for (const access::User& user : list.users()) {
                    users.append(QJsonObject{{QStringLiteral("nome"), QString::fromStdString(user.name)},
                                             {QStringLiteral("papel"), text(access::roleName(user.role))}});
                }
                return QJsonObject{{QStringLiteral("usuarios"), users}};
            },
            [&] { addUser(request, respond); }, respond);
        return;
    }
    const std::size_t slash = below.find('/');
    const std::string name(below.substr(0, slash));
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : below.substr(slash);
    if (list.user(name) == nullptr || (!rest.empty() && rest != "/senha")) {
        respond(jsonError(404, "Não há usuário com este nome.", "nome"));
        return;
    }
    if (rest == "/senha") {
        if (request.method == "PUT") {
            setPassword(request, name, respond);
        } else {
            respond(methodNotAllowed());
        }
        return;
    }
    if (request.method != "DELETE") {
        respond(methodNotAllowed());
        return;
    }
    const QString who = QString::fromStdString(name);
    change(
        request,
        [name](access::AccessList& file, const std::string&) {
            keepAManager(file, name);
            file.removeUser(name);
        },
        {},
        Done{QStringLiteral("removeu o usuário %1").arg(who), QStringLiteral("usuário %1 removido").arg(who),
             message(200, QStringLiteral("Usuário %1 removido.").arg(who))},
        respond);
}

void AccessSection::addUser(const ApiRequest& request, const Respond& respond) {
    const auto named = namedBody(request, respond);
    if (!named) {
        return;
    }
    const QJsonObject& body = named->first;
    const std::string& name = named->second;
    const std::optional<access::Role> role =
        access::roleNamed(body.value(QStringLiteral("papel")).toString().toStdString());
    if (!role) {
        respond(jsonError(422, "O papel deve ser gerente ou operador.", "papel"));
        return;
    }
    HttpAnswer refusal;
    const std::optional<std::string> password = passwordOf(body, refusal);
    if (!password) {
        respond(refusal);
        return;
    }
    if (access_.current().user(name) != nullptr) {
        respond(jsonError(409, "Já existe um usuário com este nome.", "nome"));
        return;
    }
    const QString who = QString::fromStdString(name);
    const QString roleText = text(access::roleName(*role));
    change(
        request,
        [name, role](access::AccessList& file, const std::string& hash) {
            file.addUser({name, *role, hash, static_cast<std::int64_t>(std::time(nullptr))});
        },
        *password,
        Done{QStringLiteral("incluiu o usuário %1 (%2)").arg(who, roleText),
             QStringLiteral("usuário %1 incluído (%2)").arg(who, roleText),
             objectAnswer(201,
                          QJsonObject{{QStringLiteral("nome"), who}, {QStringLiteral("papel"), roleText}})},
        respond);
}

void AccessSection::setPassword(const ApiRequest& request, const std::string& name, const Respond& respond) {
    HttpAnswer refusal;
    const std::optional<QJsonObject> body = jsonObjectBody(request, refusal);
    const std::optional<std::string> password = body ? passwordOf(*body, refusal) : std::nullopt;
    if (!password) {
        respond(refusal);
        return;
    }
    const QString who = QString::fromStdString(name);
    change(
        request,
        [name](access::AccessList& file, const std::string& hash) {
            file.changePassword(name, hash, static_cast<std::int64_t>(std::time(nullptr)));
        },
        *password,
        Done{QStringLiteral("deu nova senha ao usuário %1").arg(who),
             QStringLiteral("senha de %1 redefinida").arg(who),
             message(200, QStringLiteral("Senha de %1 redefinida: as sessões dele terminaram.").arg(who))},
        respond);
}

void AccessSection::answerTokens(const ApiRequest& request, std::string_view below, const Respond& respond) {
    const access::AccessList& list = access_.current();
    if (below.empty()) {
        answerCollection(
            request,
            [&list] {
                QJsonArray tokens;
                for (const access::ApiToken& token : list.tokens()) {
                    tokens.append(QJsonObject{{QStringLiteral("nome"), QString::fromStdString(token.name)},
                                              {QStringLiteral("ultimo_dia"), lastDayValue(token.lastDay)}});
                }
                return QJsonObject{{QStringLiteral("tokens"), tokens}};
            },
            [&] { addToken(request, respond); }, respond);
        return;
    }
    const std::string name(below);
    const bool known = std::any_of(list.tokens().begin(), list.tokens().end(),
                                   [&](const access::ApiToken& token) { return token.name == name; });
    if (!known) {
        respond(jsonError(404, "Não há token com este nome.", "nome"));
        return;
    }
    if (request.method != "DELETE") {
        respond(methodNotAllowed());
        return;
    }
    const QString which = QString::fromStdString(name);
    change(
        request, [name](access::AccessList& file, const std::string&) { file.removeToken(name); }, {},
        Done{QStringLiteral("revogou o token %1").arg(which), QStringLiteral("token %1 revogado").arg(which),
             message(200, QStringLiteral("Token %1 revogado.").arg(which))},
        respond);
}

void AccessSection::addToken(const ApiRequest& request, const Respond& respond) {
    const auto named = namedBody(request, respond);
    if (!named) {
        return;
    }
    const QJsonObject& body = named->first;
    const std::string& name = named->second;
    std::optional<std::chrono::sys_days> lastDay;
    const QJsonValue days = body.value(QStringLiteral("dias"));
    if (!days.isUndefined() && !days.isNull()) {
        const double count = days.toDouble(-1);
        if (!days.isDouble() || count != static_cast<double>(static_cast<int>(count)) || count < 1 ||
            count > kMostTokenDays) {
            respond(jsonError(422, "Os dias de validade são um número inteiro de 1 a 3650.", "dias"));
            return;
        }
        // Valid through the last of those days, today the first.
        lastDay = audit::audittime::localDay(common::SystemLocalClock().now()) +
                  std::chrono::days(static_cast<int>(count) - 1);
    }
    const access::AccessList& list = access_.current();
    if (std::any_of(list.tokens().begin(), list.tokens().end(),
                    [&](const access::ApiToken& token) { return token.name == name; })) {
        respond(jsonError(409, "Já existe um token com este nome.", "nome"));
        return;
    }
    const std::string secret = access::apitoken::make();
    const std::string digest = access::apitoken::digestOf(secret);
    const QString which = QString::fromStdString(name);
    const QString until =
        lastDay ? QStringLiteral(" (até %1)").arg(QString::fromStdString(audit::audittime::dayText(*lastDay)))
                : QString();
    change(
        request,
        [name, digest, lastDay](access::AccessList& file, const std::string&) {
            file.addToken({name, digest, lastDay});
        },
        {},
        Done{QStringLiteral("criou o token %1%2").arg(which, until),
             QStringLiteral("token %1 criado%2").arg(which, until),
             objectAnswer(201, QJsonObject{{QStringLiteral("nome"), which},
                                           {QStringLiteral("token"), QString::fromStdString(secret)},
                                           {QStringLiteral("ultimo_dia"), lastDayValue(lastDay)}})},
        respond);
}

void AccessSection::change(const ApiRequest& request, Change change, std::string password, Done done,
                           const Respond& respond) {
    struct Outcome {
        int status = 0;  // 0: done
        QString failure;
    };
    const std::string path = access_.path();
    const QString author = QString::fromStdString(request.caller.name);
    const QString address = request.peer.peer.toString();
    offThread(
        this,
        [path, change = std::move(change), password = std::move(password)] {
            Outcome outcome;
            try {
                const std::string hash =
                    password.empty() ? std::string() : access::passwordhash::hash(password);
                access::AccessFile(path).update([&](access::AccessList& file) { change(file, hash); });
            } catch (const access::AccessError& refused) {
                outcome = {409, sentence(refused.what())};
            } catch (const std::exception& failure) {
                outcome = {500, QStringLiteral("O arquivo de acesso não foi alterado: ") +
                                    QString::fromLocal8Bit(failure.what())};
            }
            return outcome;
        },
        [this, author, address, done = std::move(done), respond](const Outcome& outcome) {
            if (outcome.status != 0) {
                if (outcome.status == 500) {
                    log_.appendLine((QStringLiteral("Console web: ") + outcome.failure).toStdU16String());
                }
                respond(jsonError(outcome.status, outcome.failure.toStdString()));
                return;
            }
            log_.appendLine(
                (QStringLiteral("Console web: %1 %2").arg(author, done.logLine)).toStdU16String());
            if (record_ != nullptr) {
                record_->accessChanged(author.toStdU16String(), done.recordText.toStdU16String(),
                                       address.toStdU16String());
            }
            respond(done.answer);
        });
}

}  // namespace consulta::webconsole

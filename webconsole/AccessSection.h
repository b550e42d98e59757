// Who may use the console and the API, kept from the console by a gerente: users (made with a
// role and a first password, given a new password, removed) and API tokens (made, the secret
// shown once in the answer, revoked). Every change goes through the access file's locked
// rewrite on the thread pool, with the argon2 hash of a password made there too, so the event
// loop never waits; the running programs take the new file up as they take up the server's
// commands' changes. Each change is a line in the activity log and in the shop's record with
// the caller as author.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "access/AccessFile.h"
#include "webconsole/ApiSection.h"

namespace consulta::audit {
class AuditTrail;
}  // namespace consulta::audit

namespace consulta::service {
class ActivityLog;
}  // namespace consulta::service

namespace consulta::webconsole {

class AccessSection final : public QObject, public ApiSection {
public:
    // `record` may be null (no line in the shop's record then).
    AccessSection(std::string accessPath, service::ActivityLog& log, audit::AuditTrail* record);

    bool answer(const ApiRequest& request, const Respond& respond) override;

private:
    // What a change did, for the log (after the caller's name) and the record.
    struct Done {
        QString logLine;     // "incluiu o usuário maria (operador)"
        QString recordText;  // "usuário maria incluído (operador)"
        HttpAnswer answer;
    };

    void answerUsers(const ApiRequest& request, std::string_view below, const Respond& respond);
    void answerTokens(const ApiRequest& request, std::string_view below, const Respond& respond);
    void addUser(const ApiRequest& request, const Respond& respond);
    void setPassword(const ApiRequest& request, const std::string& name, const Respond& respond);
    void addToken(const ApiRequest& request, const Respond& respond);
    // Off this thread: hashes `password` when one is given, then runs `change` on the access
    // file with that hash (an AccessError it throws is a 409 with its text); then logs, records
    // and answers `done` back on this one.
    using Change = std::function<void(access::AccessList&, const std::string& hash)>;
    void change(const ApiRequest& request, Change change, std::string password, Done done,
                const Respond& respond);

    access::AccessFile access_;
    service::ActivityLog& log_;
    audit::AuditTrail* record_;
};

}  // namespace consulta::webconsole

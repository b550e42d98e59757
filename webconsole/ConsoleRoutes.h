// What the console answers: its static files, the sign-in and sign-out, the signed-in page, the
// change of one's own password, and under /api/ its sections, once the caller is known (the
// page's session, whose changes also carry its token against other sites, or a bearer token). Who may do what
// is read from the access file at each request; the password checks (argon2, tens of milliseconds each) run
// on the thread pool and answer back on this object's thread, so the program's event loop never waits for
// them.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "access/AccessFile.h"
#include "access/SessionTable.h"
#include "access/SignInThrottle.h"
#include "audit/AuditTrail.h"
#include "webconsole/ApiSection.h"
#include "webconsole/ConsoleServer.h"

namespace consulta::service {
class ActivityLog;
}  // namespace consulta::service

namespace consulta::webconsole {

class ConsoleRoutes final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSessionCookie = "__Host-cp_sessao";
    static constexpr const char* kCsrfHeader = "x-csrf-token";

    ConsoleRoutes(std::string accessPath, service::ActivityLog& log);

    void answer(const PeerRequest& peer, const Respond& respond);
    // Where sign-ins, refused ones and sign-outs are recorded; none until set.
    void setRecord(audit::AuditTrail* record) { record_ = record; }
    // Asked in the order added, for the paths under /api/.
    void addSection(std::unique_ptr<ApiSection> section);

private:
    using Clock = std::chrono::steady_clock;

    void answerApi(const PeerRequest& peer, const Respond& respond);
    // The caller a bearer token names, when the request carries one that holds.
    std::optional<Caller> tokenCaller(const PeerRequest& peer);
    void signIn(const PeerRequest& peer, const Respond& respond);
    void signedIn(const std::optional<access::User>& user, const QString& name, const QHostAddress& peer,
                  const Respond& respond);
    void changePassword(const access::ConsoleSession& session, const PeerRequest& peer,
                        const Respond& respond);
    // The session the request's cookie names, if it holds; for a change also its token and
    // Origin must be right: otherwise `refusal` is set.
    const access::ConsoleSession* sessionOf(const PeerRequest& peer, bool change, HttpAnswer& refusal);
    HttpAnswer signInPage(int status, const QString& notice);
    HttpAnswer consolePage(const access::ConsoleSession& session) const;
    void say(const QString& line);
    void record(audit::AuditTrail::ConsoleAccess what, const QString& user, const QHostAddress& peer);

    access::AccessFile access_;
    access::SessionTable sessions_;
    access::SignInThrottle throttle_;
    service::ActivityLog& log_;
    std::vector<std::unique_ptr<ApiSection>> sections_;
    audit::AuditTrail* record_ = nullptr;
};

}  // namespace consulta::webconsole

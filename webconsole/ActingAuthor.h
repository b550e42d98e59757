// The author the shop's record names in every line a console action writes, for as long as the
// action runs: the signed-in user, or the token's name.
#pragma once

#include <QString>

#include "audit/AuditTrail.h"
#include "webconsole/ApiSection.h"

namespace consulta::webconsole {

class ActingAuthor {
public:
    ActingAuthor(audit::AuditTrail& record, const Caller& caller) : record_(record) {
        record_.setActingAuthor(QString::fromStdString(caller.name).toStdU16String());
    }
    ~ActingAuthor() { record_.setActingAuthor({}); }
    ActingAuthor(const ActingAuthor&) = delete;
    ActingAuthor& operator=(const ActingAuthor&) = delete;

private:
    audit::AuditTrail& record_;
};

}  // namespace consulta::webconsole

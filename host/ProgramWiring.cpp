#include "host/ProgramWiring.h"

#include <QString>

#include "host/AuditWatch.h"
#include "host/ImportFolder.h"
#include "host/ProductSession.h"
#include "service/ActivityLog.h"
#include "service/TerminalService.h"

namespace consulta::host {

ProgramWiring::ProgramWiring(ProductSession& session, service::TerminalService& service,
                             service::ActivityLog& log, const OperatorActivity& operatorActivity,
                             SlotGuard guard, std::function<void(const audit::AuditNotice&)> onRecordNotice)
    : session_(session) {
    service.setEvents(session.record());
    session.setSlotGuard(guard);
    session.setNoticeSink([&log](const QString& line) { log.appendLine(line.toStdU16String()); });
    auditWatch_ = std::make_unique<AuditWatch>(
        session.record(),
        [&log, onRecordNotice = std::move(onRecordNotice)](const audit::AuditNotice& notice) {
            log.appendLine(QString::fromStdString(notice.text).toStdU16String());
            if (onRecordNotice) {
                onRecordNotice(notice);
            }
        },
        guard);
    importFolder_ = ImportFolder::startedFor(session, log, operatorActivity, std::move(guard));
}

ProgramWiring::~ProgramWiring() {
    importFolder_.reset();
    auditWatch_.reset();
    session_.setNoticeSink({});
    session_.setSlotGuard({});
}

}  // namespace consulta::host

// What both programs set going beside the terminal service once the product session is open,
// and take down in one order: the service reports to the shop's record, whose notices come
// back through the record watch; lists come in through the import folder; the session's own
// lines (the journal's start, a compaction) go to the activity log. Every slot of these runs
// through the program's one guard.
#pragma once

#include <functional>
#include <memory>

#include "audit/AuditWriter.h"
#include "host/OperatorActivity.h"
#include "host/SlotGuard.h"

namespace consulta::service {
class ActivityLog;
class TerminalService;
}  // namespace consulta::service

namespace consulta::host {

class ImportFolder;
class ProductSession;
class AuditWatch;

class ProgramWiring {
public:
    // `onRecordNotice` shows one of the record's notices (after the log line the wiring writes).
    ProgramWiring(ProductSession& session, service::TerminalService& service, service::ActivityLog& log,
                  const OperatorActivity& operatorActivity, SlotGuard guard,
                  std::function<void(const audit::AuditNotice&)> onRecordNotice = {});
    // The import folder first (it waits for a list being read), then the record watch; after
    // it nothing reaches the log, and the session can be saved and its record closed.
    ~ProgramWiring();
    ProgramWiring(const ProgramWiring&) = delete;
    ProgramWiring& operator=(const ProgramWiring&) = delete;

    // The folder lists come in through, for as long as the wiring lasts.
    ImportFolder& importFolder() { return *importFolder_; }

private:
    ProductSession& session_;
    std::unique_ptr<AuditWatch> auditWatch_;
    std::unique_ptr<ImportFolder> importFolder_;
};

}  // namespace consulta::host

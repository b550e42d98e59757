// /api/relatorios/{nao-encontrados|terminais|historico-precos}: the shop's record's reports for
// a period, by the same report code `catalogue-tool report` runs, as JSON for the page or as
// the spreadsheet the tool writes. The day files are read on a worker of this section, and the
// answer comes back to the event loop's thread through a queued call.
#pragma once

#include <QObject>
#include <cstddef>
#include <string>

#include "common/SerialWorker.h"
#include "host/SlotGuard.h"
#include "webconsole/ApiSection.h"

namespace consulta::audit {
class AuditTrail;
}  // namespace consulta::audit

namespace consulta::webconsole {

class ReportsSection final : public QObject, public ApiSection {
    Q_OBJECT
public:
    // The rows a JSON answer carries at most; the spreadsheet has them all.
    static constexpr std::size_t kMostRowsShown = 2000;

    // Over the record folder `recordFolder`; `record`, when given, writes out what it holds
    // before each report, so a scan of a moment ago is in it.
    ReportsSection(std::string recordFolder, audit::AuditTrail* record, host::SlotGuard guard);
    ~ReportsSection() override;

    bool answer(const ApiRequest& request, const Respond& respond) override;

private:
    std::string folder_;
    audit::AuditTrail* record_;
    host::SlotGuard guard_;
    // Last, so it ends (its queued answers dropped with this object) before the rest goes.
    common::SerialWorker worker_;
};

}  // namespace consulta::webconsole

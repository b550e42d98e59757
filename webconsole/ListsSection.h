// /api/listas: the last lists the import folder applied or refused, with their counts and their
// reports; and a list file sent by a gerente, which goes into importar/ and takes the path any
// list takes there, the answer waiting (a while at most) for the folder's verdict on it.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/SerialWorker.h"
#include "host/ListOutcome.h"
#include "host/SlotGuard.h"
#include "webconsole/ApiSection.h"
#include "webconsole/ListPlacement.h"

namespace consulta::audit {
class AuditTrail;
}  // namespace consulta::audit

namespace consulta::host {
class ImportFolder;
}  // namespace consulta::host

namespace consulta::service {
class ActivityLog;
}  // namespace consulta::service

namespace consulta::webconsole {

class ListsSection final : public QObject, public ApiSection {
    Q_OBJECT
public:
    // How long a list sent waits for the folder's verdict before the answer says it is still
    // waiting there: well within the time the console's port gives a whole exchange.
    static constexpr std::chrono::milliseconds kVerdictWait{5000};

    // `record` (none in some tests) names the sender of each list it places.
    ListsSection(host::ImportFolder& folder, audit::AuditTrail* record, service::ActivityLog& log,
                 host::SlotGuard guard, std::chrono::milliseconds verdictWait = kVerdictWait);
    ~ListsSection() override;

    bool answer(const ApiRequest& request, const Respond& respond) override;
    // Whether a request's body is a list the port should stream to a file (up to the lists'
    // cap) rather than hold in memory.
    static bool streamsBodyOf(std::string_view method, std::string_view path);

private:
    // A list sent and not answered yet, by its name in importar/.
    struct Sent {
        Respond respond;
        std::string user;
        std::string address;
        bool placed = false;       // in importar/: from then on the folder's verdict is its answer
        std::uint64_t ticket = 0;  // which sending of that name a late timer is for
    };

    void receive(const ApiRequest& request, const Respond& respond);
    void placementDone(const std::string& name, const Placement& placement);
    void listFinished(const host::ListOutcome& outcome);
    void stillWaiting(const std::string& name, std::uint64_t ticket);
    void guarded(const std::function<void()>& slot) const;
    void say(const std::string& line) const;

    host::ImportFolder& folder_;
    audit::AuditTrail* record_;
    service::ActivityLog& log_;
    host::SlotGuard guard_;
    std::chrono::milliseconds verdictWait_;
    std::map<std::string, Sent, std::less<>> sent_;
    std::uint64_t tickets_ = 0;
    // Writes the lists into the folder. Last, so it ends (its queued answers dropped with this
    // object) before the rest goes.
    common::SerialWorker worker_;
};

}  // namespace consulta::webconsole

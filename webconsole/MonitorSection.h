// The console's monitor: the activity log live and the terminal service's state with its start
// and stop. `monitor/eventos` is a stream of Server-Sent Events: the log's kept lines first, then
// each line as it is appended, and the service's state at the start and at each change. Each
// client's stream holds at most a bound of unread bytes (a client that stops reading is dropped),
// and only so many streams are open at once.
#pragma once

#include <QTimer>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/SlotGuard.h"
#include "service/ActivityLog.h"
#include "service/ShopEvents.h"
#include "webconsole/ApiSection.h"

namespace consulta::audit {
class AuditTrail;
}  // namespace consulta::audit

namespace consulta::service {
class TerminalService;
}  // namespace consulta::service

namespace consulta::webconsole {

class MonitorSection final : public ApiSection, private service::LogListener, private service::ShopEvents {
public:
    static constexpr std::size_t kMostStreams = 32;
    static constexpr std::size_t kUnreadBound = 1024 * 1024;
    // A comment every so often, so a client gone without a word is noticed and its place freed.
    static constexpr int kKeepAliveMs = 15000;

    // Listening to `log` and `service` until destroyed; the start and stop are recorded in
    // `record` with the caller as their author.
    MonitorSection(service::ActivityLog& log, service::TerminalService& service, audit::AuditTrail& record,
                   host::SlotGuard guard);
    ~MonitorSection() override;
    MonitorSection(const MonitorSection&) = delete;
    MonitorSection& operator=(const MonitorSection&) = delete;

    bool answer(const ApiRequest& request, const Respond& respond) override;

    // One Server-Sent Event: each line of `data` a data field of its own.
    static std::string event(std::string_view name, std::string_view data);

private:
    void lineAppended(std::u16string_view line) override;
    void serviceStarted() override;
    void serviceStopped() override;

    void changeService(const ApiRequest& request, const Respond& respond);
    void openStream(std::unique_ptr<AnswerStream> stream);
    // To every open stream; those that refuse it are let go.
    void broadcast(std::string_view bytes);
    void dropClosedStreams();
    std::string stateEvent() const;
    std::string stateJson() const;

    service::ActivityLog& log_;
    service::TerminalService& service_;
    audit::AuditTrail& record_;
    host::SlotGuard guard_;
    std::vector<std::unique_ptr<AnswerStream>> streams_;
    QTimer keepAlive_;
};

}  // namespace consulta::webconsole

// The console's monitor: the activity log live and the terminal service's state with its start
// and stop. `monitor/eventos` is a stream of Server-Sent Events: the log's kept lines first, then
// each line as it is appended, and the service's state at the start and at each change. Each
// client's stream holds at most a bound of unread bytes (a client that stops reading is dropped),
// and only so many streams are open at once. A stream lasts a few minutes: the browser then asks
// again, which checks its session or token again, and says which line it has, so only the lines
// after it come.
#pragma once

#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    static constexpr std::chrono::minutes kStreamLifetime{5};
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Listening to `log` and `service` until destroyed; the start and stop are recorded in
    // `record` with the caller as their author. `now` tells the streams' age.
    MonitorSection(service::ActivityLog& log, service::TerminalService& service, audit::AuditTrail& record,
                   host::SlotGuard guard, Clock now = std::chrono::steady_clock::now);
    ~MonitorSection() override;
    MonitorSection(const MonitorSection&) = delete;
    MonitorSection& operator=(const MonitorSection&) = delete;

    bool answer(const ApiRequest& request, const Respond& respond) override;
    // What the timer runs every kKeepAliveMs while a stream is open: the streams past their
    // lifetime end, the others get a comment.
    void keepAlive();

    // One Server-Sent Event: each line of `data` a data field of its own.
    static std::string event(std::string_view name, std::string_view data);

private:
    void lineAppended(std::u16string_view line) override;
    void serviceStarted() override;
    void serviceStopped() override;

    void changeService(const ApiRequest& request, const Respond& respond);
    // `lastSeen`: the number of the last line the client has (its Last-Event-ID), if any.
    void openStream(std::unique_ptr<AnswerStream> stream, std::optional<std::uint64_t> lastSeen);
    // To every open stream; those that refuse it are let go.
    void broadcast(std::string_view bytes);
    void dropClosedStreams();
    std::string stateEvent() const;
    std::string stateJson() const;

    service::ActivityLog& log_;
    service::TerminalService& service_;
    audit::AuditTrail& record_;
    host::SlotGuard guard_;
    Clock now_;
    struct OpenStream {
        std::unique_ptr<AnswerStream> stream;
        std::chrono::steady_clock::time_point opened;
    };
    std::vector<OpenStream> streams_;
    QTimer keepAlive_;
};

}  // namespace consulta::webconsole

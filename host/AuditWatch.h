// Brings the shop's record's notices (the disk failed, writing resumed, a day file opened
// again, one removed) to the thread of the event loop, once a second: the writer's thread
// must not touch what the loop owns. A run with a window shows them in its log and its status
// line; one without, wherever it reports.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

#include "audit/AuditWriter.h"
#include "host/SlotGuard.h"

namespace consulta::audit {
class AuditTrail;
}  // namespace consulta::audit

namespace consulta::host {

class AuditWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 1000;

    // `onNotice` runs on this thread, one notice at a time, in the order they came, through
    // `guard`.
    AuditWatch(audit::AuditTrail& record, std::function<void(const audit::AuditNotice&)> onNotice,
               SlotGuard guard);

    // Hands on what came since the last look; the timer does this every second.
    void takeNotices();

private:
    audit::AuditTrail& record_;
    std::function<void(const audit::AuditNotice&)> onNotice_;
    SlotGuard guard_;
    QTimer timer_;
};

}  // namespace consulta::host

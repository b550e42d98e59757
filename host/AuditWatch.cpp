#include "host/AuditWatch.h"

#include "audit/AuditTrail.h"

namespace consulta::host {

AuditWatch::AuditWatch(audit::AuditTrail& record, std::function<void(const audit::AuditNotice&)> onNotice,
                       SlotGuard guard)
    : record_(record), onNotice_(std::move(onNotice)), guard_(std::move(guard)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
        const std::function<void()> slot = [this] { takeNotices(); };
        guard_ ? guard_(slot) : slot();
    });
    timer_.start(kIntervalMs);
}

void AuditWatch::takeNotices() {
    for (const audit::AuditNotice& notice : record_.takeNotices()) {
        onNotice_(notice);
    }
}

}  // namespace consulta::host

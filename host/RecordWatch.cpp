#include "host/RecordWatch.h"

#include "record/ShopRecord.h"

namespace consulta::host {

RecordWatch::RecordWatch(record::ShopRecord& record,
                         std::function<void(const record::RecordNotice&)> onNotice, SlotGuard guard)
    : record_(record), onNotice_(std::move(onNotice)), guard_(std::move(guard)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
        const std::function<void()> slot = [this] { takeNotices(); };
        guard_ ? guard_(slot) : slot();
    });
    timer_.start(kIntervalMs);
}

void RecordWatch::takeNotices() {
    for (const record::RecordNotice& notice : record_.takeNotices()) {
        onNotice_(notice);
    }
}

}  // namespace consulta::host

/*
 * Polls the record from a timer on the event loop and passes each notice to the callback.
 */
#include "host/RecordWatch.h"

#include "record/ShopRecord.h"

namespace consulta::host {

RecordWatch::RecordWatch(record::ShopRecord& record,
                         std::function<void(const record::RecordNotice&)> onNotice)
    : record_(record), onNotice_(std::move(onNotice)) {
    connect(&timer_, &QTimer::timeout, this, &RecordWatch::takeNotices);
    // The first look comes one interval from now.
    timer_.start(kIntervalMs);
}

void RecordWatch::takeNotices() {
    for (const record::RecordNotice& notice : record_.takeNotices()) {
        onNotice_(notice);
    }
}

}  // namespace consulta::host

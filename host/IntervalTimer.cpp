#include "host/IntervalTimer.h"

#include "common/Errors.h"

namespace consulta::host {

IntervalTimer::IntervalTimer(QTimer& timer, int intervalMs) : timer_(timer) {
    timer_.setInterval(intervalMs);
    timer_.setSingleShot(false);
    // Precise, so the first tick comes one full interval after enabling and not early.
    timer_.setTimerType(Qt::PreciseTimer);
}

void IntervalTimer::setEnabled(bool enabled) {
    if (!enabled) {
        timer_.stop();
        return;
    }
    if (timer_.isActive()) {
        return;
    }
    timer_.start();
    if (!timer_.isActive()) {
        throw common::SystemError("Not enough timers available");
    }
}

}  // namespace consulta::host

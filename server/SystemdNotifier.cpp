/*
 * Works out the beat period once, at construction; ready() starts the timer and stopping() ends
 * it, so no beat goes out before the service listens.
 */
#include "server/SystemdNotifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdint>

namespace consulta::server {

SystemdNotifier::SystemdNotifier() {
    std::uint64_t watchdogUs = 0;
    // Half the interval, as sd_watchdog_enabled(3) advises, so one late beat is not a miss.
    if (sd_watchdog_enabled(0, &watchdogUs) > 0 && watchdogUs > 0) {
        // Microseconds to milliseconds and halved in one division: 30000000 gives 15000. The lower
        // bound 1 keeps a tiny interval from becoming 0, which ready() takes as no beats.
        beatIntervalMs_ = static_cast<int>(std::clamp<std::uint64_t>(watchdogUs / 2000, 1, INT32_MAX));
    }
    beat_.setInterval(beatIntervalMs_);
    beat_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat_, &QTimer::timeout, [] { sd_notify(0, "WATCHDOG=1"); });
}

void SystemdNotifier::ready() {
    sd_notify(0, "READY=1\nSTATUS=Atendendo os terminais.");
    if (beatIntervalMs_ > 0) {
        beat_.start();
    }
}

void SystemdNotifier::stopping() {
    beat_.stop();
    sd_notify(0, "STOPPING=1\nSTATUS=Gravando os produtos.");
}

}  // namespace consulta::server

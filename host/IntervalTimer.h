// A service timer over a QTimer on the user-interface thread, created disabled.
#pragma once

#include <QTimer>

#include "service/WindowPorts.h"

namespace consulta::host {

class IntervalTimer final : public service::ServiceTimer {
public:
    IntervalTimer(QTimer& timer, int intervalMs);

    // Enabling an enabled timer keeps its running interval. Throws SystemError
    // "Not enough timers available" when the platform refuses a timer.
    void setEnabled(bool enabled) override;

private:
    QTimer& timer_;
};

}  // namespace consulta::host

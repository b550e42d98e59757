// The terminal service on an event loop, the same for the window and without one: the two
// service timers, the activity log over the given document, the service itself, and every
// tick run through the program's slot guard, so that a failing tick never stops its timer.
#pragma once

#include <QTimer>
#include <functional>

#include "host/IntervalTimer.h"
#include "host/SlotGuard.h"
#include "service/ActivityLog.h"
#include "service/TerminalService.h"

namespace consulta::host {

class ServiceLoop {
public:
    // What the service touches besides the link and the table, all outliving the loop.
    struct Parts {
        service::LogDocument& logDocument;
        service::ServiceIndicators& indicators;
        service::TerminalListView& terminals;
        service::MessageBoxes& boxes;
        service::MessageForm& messageForm;
    };

    // The timers are created disabled; the shop's queries per tick are read here.
    ServiceLoop(link::TerminalLink& link, catalogue::ProductTable& table, Parts parts, SlotGuard guard);
    ServiceLoop(const ServiceLoop&) = delete;
    ServiceLoop& operator=(const ServiceLoop&) = delete;

    service::TerminalService& service() { return service_; }
    const service::TerminalService& service() const { return service_; }
    service::ActivityLog& log() { return log_; }

    const QTimer& queryTimer() const { return queryTimer_; }
    const QTimer& refreshTimer() const { return refreshTimer_; }

    // No tick comes after this, whatever the service's state: for the end of the run, when
    // the event loop still turns until it sees the quit.
    void stopTicks();

private:
    QTimer queryTimer_;
    QTimer refreshTimer_;
    IntervalTimer queryInterval_;
    IntervalTimer refreshInterval_;
    service::ActivityLog log_;
    service::TerminalService service_;
    SlotGuard guard_;
};

}  // namespace consulta::host

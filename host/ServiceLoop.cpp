#include "host/ServiceLoop.h"

namespace consulta::host {

ServiceLoop::ServiceLoop(link::TerminalLink& link, catalogue::ProductTable& table, Parts parts,
                         SlotGuard guard)
    : queryInterval_(queryTimer_, service::kQueryIntervalMs),
      refreshInterval_(refreshTimer_, service::kRefreshIntervalMs),
      log_(parts.logDocument),
      service_(service::ServicePorts{link, table, log_, parts.indicators, parts.terminals, queryInterval_,
                                     refreshInterval_, parts.boxes, parts.messageForm}),
      guard_(std::move(guard)) {
    service_.setQueryCycleLimits(service::QueryCycleLimits::fromEnvironment());
    QObject::connect(&queryTimer_, &QTimer::timeout,
                     [this] { guard_([this] { service_.answerWaitingQueries(); }); });
    QObject::connect(&refreshTimer_, &QTimer::timeout,
                     [this] { guard_([this] { service_.refreshTerminals(); }); });
}

void ServiceLoop::stopTicks() {
    queryTimer_.stop();
    refreshTimer_.stop();
}

}  // namespace consulta::host

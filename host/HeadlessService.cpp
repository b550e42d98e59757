#include "host/HeadlessService.h"

#include <QString>
#include <exception>

namespace consulta::host {

HeadlessService::HeadlessService(link::TerminalLink& link, catalogue::ProductTable& table,
                                 std::FILE* logStream, HeadlessPanel::BoxSink boxSink)
    : queryInterval_(queryTimer_, service::kQueryIntervalMs),
      refreshInterval_(refreshTimer_, service::kRefreshIntervalMs),
      logDocument_(logStream),
      log_(logDocument_),
      panel_(std::move(boxSink)),
      service_(service::ServicePorts{link, table, log_, panel_, terminals_, queryInterval_, refreshInterval_,
                                     panel_, panel_}) {
    service_.setQueryCycleLimits(service::QueryCycleLimits::fromEnvironment());
    QObject::connect(&queryTimer_, &QTimer::timeout,
                     [this] { runTick([this] { service_.answerWaitingQueries(); }); });
    QObject::connect(&refreshTimer_, &QTimer::timeout,
                     [this] { runTick([this] { service_.refreshTerminals(); }); });
}

void HeadlessService::initializeLink() {
    service_.resetSelection();
    service_.initializeLink();
}

bool HeadlessService::start() {
    if (!running()) {
        service_.toggleService();
    }
    return running();
}

bool HeadlessService::running() const {
    return panel_.startCaption() == u"Parar";
}

void HeadlessService::runTick(const std::function<void()>& tick) {
    try {
        tick();
    } catch (const std::exception& error) {
        const QString text = QString::fromLocal8Bit(error.what());
        panel_.showMessage(text.toStdU16String());
    }
}

}  // namespace consulta::host

#include "host/HeadlessService.h"

#include <QString>
#include <exception>

namespace consulta::host {

HeadlessService::HeadlessService(link::TerminalLink& link, catalogue::ProductTable& table,
                                 std::FILE* logStream, HeadlessPanel::BoxSink boxSink)
    : logDocument_(logStream),
      panel_(std::move(boxSink)),
      loop_(link, table, ServiceLoop::Parts{logDocument_, panel_, terminals_, panel_, panel_}, guard()) {}

void HeadlessService::initializeLink() {
    service().resetSelection();
    service().initializeLink();
}

bool HeadlessService::start() {
    if (!service().running()) {
        service().toggleService();
    }
    return service().running();
}

SlotGuard HeadlessService::guard() {
    return [this](const std::function<void()>& slot) { runTick(slot); };
}

void HeadlessService::runTick(const std::function<void()>& tick) {
    // Qt does not support exceptions leaving a slot, so they are caught here.
    try {
        tick();
    } catch (const std::exception& error) {
        const QString text = QString::fromLocal8Bit(error.what());
        panel_.showMessage(text.toStdU16String());
    }
}

}  // namespace consulta::host

// The terminal service without a window, on a Qt Core event loop: the same service loop as the
// window's, the activity log written to a stream line by line, the terminal list kept in
// memory, and boxes (a refused start or stop, a failed tick) handed to a sink as lines, since
// nobody is there to press OK.
#pragma once

#include <cstdio>
#include <functional>

#include "host/HeadlessPanel.h"
#include "host/LineStreamLog.h"
#include "host/MemoryTerminalList.h"
#include "host/ServiceLoop.h"
#include "host/SlotGuard.h"

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::host {

class HeadlessService {
public:
    HeadlessService(link::TerminalLink& link, catalogue::ProductTable& table, std::FILE* logStream,
                    HeadlessPanel::BoxSink boxSink);
    HeadlessService(const HeadlessService&) = delete;
    HeadlessService& operator=(const HeadlessService&) = delete;

    // The link's start-up step: the version line first in the log.
    void initializeLink();
    // What a click on "Iniciar" does while stopped; true when the service runs then.
    bool start();
    service::ActivityLog& log() { return loop_.log(); }
    // The guard every slot of the server runs through: a failure goes to the box sink, and the
    // loop goes on.
    SlotGuard guard();
    service::TerminalService& service() { return loop_.service(); }

private:
    // A failing tick keeps its timer: its error goes to the box sink and the next tick comes.
    void runTick(const std::function<void()>& tick);

    LineStreamLog logDocument_;
    MemoryTerminalList terminals_;
    HeadlessPanel panel_;
    ServiceLoop loop_;
};

}  // namespace consulta::host

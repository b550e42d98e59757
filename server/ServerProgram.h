// The server from entry to exit, without a window: claims the product file and opens the
// table by the window program's rules, starts the terminal service at once, answers on the
// same tick with the log's lines on standard output, and at SIGTERM or SIGINT saves as the
// window program does when it is closed; SIGHUP compacts the change journal into the product
// file and the run goes on. Under systemd it says when it is ready and, from its event loop,
// that it is alive.
#pragma once

#include <functional>
#include <span>

#include "catalogue/ProductFile.h"
#include "host/ProductSession.h"

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::server {

class ServerProgram {
public:
    ServerProgram(link::TerminalLink& link, catalogue::ProductFile file,
                  std::span<const unsigned char> builtin);

    // The whole run, on the running QCoreApplication: the exit status (host/ExitStatus.h).
    // A start that fails says why in one line on standard error.
    int run();

    // Runs once the service listens, on the event loop's thread, before the first tick: what
    // acts on the table beside the terminals is set going here (a test's scripted change).
    void setServingHook(std::function<void()> hook) { servingHook_ = std::move(hook); }

    catalogue::ProductTable& table() { return session_.table(); }
    host::ProductSession& session() { return session_; }

private:
    // Claims and opens the product file; 0 when done, else the exit status of the refusal.
    int openProducts();
    int saveAtEnd();
    void compactOnRequest();

    link::TerminalLink& link_;
    host::ProductSession session_;
    std::function<void()> servingHook_;
};

}  // namespace consulta::server

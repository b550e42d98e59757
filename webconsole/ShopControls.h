// What of the running program the web console works on: the same table, service, log, import
// folder and operator as the window's controls or the server's loop, so a change from a
// browser takes the path a change at the till takes. Every part outlives the console.
#pragma once

#include "host/OperatorActivity.h"
#include "host/SlotGuard.h"

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::service {
class ActivityLog;
class TerminalService;
}  // namespace consulta::service

namespace consulta::host {
class ProductSession;
class ProgramWiring;
}  // namespace consulta::host

namespace consulta::webconsole {

struct ShopControls {
    host::ProductSession& session;
    service::TerminalService& service;
    service::ActivityLog& log;
    link::TerminalLink& link;
    // Whether the operator at the window is in the middle of a record or a box: a change from
    // the web waits for it, as a list does.
    const host::OperatorActivity& operatorActivity;
    // Where the console's own slots run (timers, finished waits), as every slot of the program.
    host::SlotGuard guard;
    // The record watch and the import folder.
    host::ProgramWiring& wiring;
};

}  // namespace consulta::webconsole

// The console's terminals: the connected ones as the link lists them, with what the library knows
// of each (TCP or web, since when) and what the service answered them (answers today, the last
// query); and the message page's message, to one of them or to all, through the service.
#pragma once

#include <string>

#include "common/LocalClock.h"
#include "webconsole/ApiSection.h"
#include "webconsole/TerminalTally.h"

namespace consulta::audit {
class AuditTrail;
}  // namespace consulta::audit

namespace consulta::link {
class TerminalLink;
}  // namespace consulta::link

namespace consulta::service {
class TerminalService;
}  // namespace consulta::service

namespace consulta::webconsole {

class TerminalsSection final : public ApiSection {
public:
    // The message page's limit on each line.
    static constexpr int kMostLineCharacters = 20;

    // Fed by `service` until destroyed; `clock` must outlive the section.
    TerminalsSection(link::TerminalLink& link, service::TerminalService& service, audit::AuditTrail& record,
                     const common::LocalClock& clock);
    ~TerminalsSection() override;
    TerminalsSection(const TerminalsSection&) = delete;
    TerminalsSection& operator=(const TerminalsSection&) = delete;

    bool answer(const ApiRequest& request, const Respond& respond) override;

private:
    std::string terminalList();
    void sendMessage(const ApiRequest& request, const Respond& respond);

    link::TerminalLink& link_;
    service::TerminalService& service_;
    audit::AuditTrail& record_;
    const common::LocalClock& clock_;
    TerminalTally tally_;
};

}  // namespace consulta::webconsole

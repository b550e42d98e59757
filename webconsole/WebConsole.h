// The web console of a running program, the window program's or the server's alike: its
// certificate made at the first start, its fingerprint and address said in the activity log,
// its port listening until the program ends, whether or not the terminal service runs.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "webconsole/ConsoleRoutes.h"
#include "webconsole/ConsoleServer.h"
#include "webconsole/ShopControls.h"

namespace consulta::webconsole {

class WebConsole final : public QObject {
    Q_OBJECT
public:
    // Listening as the environment says, with the certificate and the access file in the data
    // folder of the session's product file, working on `shop`; nothing when the console is off
    // or cannot start, which the log then says (the program runs on without it).
    static std::unique_ptr<WebConsole> startedFor(const ShopControls& shop);

    quint16 port() const { return server_->serverPort(); }

private:
    WebConsole(std::unique_ptr<ConsoleRoutes> routes, std::unique_ptr<ConsoleServer> server);

    std::unique_ptr<ConsoleRoutes> routes_;
    std::unique_ptr<ConsoleServer> server_;  // goes first: its connections answer through the routes
};

}  // namespace consulta::webconsole

// Tells systemd how the server is doing, through libsystemd's sd_notify: ready once the
// terminal service listens, alive at half the watchdog interval systemd asks for (from a
// timer on the event loop, so a loop that hangs stops the beats and systemd restarts the
// server), and stopping while the shut-down save runs. Outside systemd (no NOTIFY_SOCKET)
// every call does nothing.
#pragma once

#include <QTimer>

namespace consulta::server {

class SystemdNotifier {
public:
    SystemdNotifier();
    SystemdNotifier(const SystemdNotifier&) = delete;
    SystemdNotifier& operator=(const SystemdNotifier&) = delete;

    // The service listens: READY=1, and the watchdog's beats start when systemd asked for them.
    void ready();
    // The run is ending and the save may take a while: STOPPING=1, the beats stop.
    void stopping();

private:
    QTimer beat_;
    int beatIntervalMs_ = 0;  // 0 when systemd asked for no beats
};

}  // namespace consulta::server

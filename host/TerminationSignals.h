// SIGTERM, SIGINT and SIGHUP (a system shut-down, Ctrl+C, a closed session or a reload) as
// calls on the user-interface thread: the signal handler only writes the signal's number to a
// pipe, which a QSocketNotifier reads in the event loop. From its making on, the signals never
// end the process by themselves, so one that comes while the product file is saved cannot cut
// the save short: they come as calls while this object lives, and are ignored once it is gone
// (made for the whole run, it goes when only the exit is left). A signal that was ignored when
// it was made (nohup) stays ignored.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <memory>

#include "common/Errors.h"
#include "common/UniqueFd.h"

namespace consulta::host {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // `onEnd` runs on this thread, from the event loop that is running (a box's included),
    // once per burst of ending signals; `onReload`, when given, is what SIGHUP does instead of
    // ending the run. Throws common::SystemError naming the call (pipe2, sigaction) that
    // failed: without the handler a signal would end the run unsaved.
    explicit TerminationSignals(std::function<void()> onEnd, std::function<void()> onReload = {});
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // An ending signal has been handled (onEnd has run).
    bool received() const { return received_; }

private:
    void drain();

    std::function<void()> onEnd_;
    std::function<void()> onReload_;
    common::UniqueFd readEnd_;
    common::UniqueFd writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[3] = {};  // what each signal did before
    bool caught_[3] = {};
    bool received_ = false;
};

}  // namespace consulta::host

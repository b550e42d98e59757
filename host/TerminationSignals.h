// SIGTERM, SIGHUP and SIGINT (a system shut-down, a closed session, Ctrl+C) as a call on the
// user-interface thread: the signal handler only writes a byte to a pipe, which a
// QSocketNotifier reads in the event loop. From its making on, the three signals never end the
// process by themselves, so one that comes while the product file is saved cannot cut the save
// short: they come as calls while this object lives, and are ignored once it is gone (made for
// the whole run, it goes when only the exit is left). A signal that was ignored when it was
// made (nohup) stays ignored.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <functional>
#include <memory>

#include "common/UniqueFd.h"

namespace consulta::host {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // `onSignal` runs on this thread, from the event loop that is running (a box's included),
    // once per burst of signals.
    explicit TerminationSignals(std::function<void()> onSignal);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // A signal has been handled (onSignal has run).
    bool received() const { return received_; }

private:
    void drain();

    std::function<void()> onSignal_;
    common::UniqueFd readEnd_;
    common::UniqueFd writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_[3] = {};  // what each signal did before
    bool received_ = false;
};

}  // namespace consulta::host

#include "host/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

namespace consulta::host {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// The write end for the handler: a plain int, the only state a handler may read safely.
std::atomic<int> signalPipe{-1};

void writeWakeUp(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing else is safe to do here.
    (void)!::write(signalPipe.load(), &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == -1) {
        return;  // no pipe, no handler: the signals keep their default action
    }
    readEnd_ = common::UniqueFd(ends[0]);
    writeEnd_ = common::UniqueFd(ends[1]);
    signalPipe.store(writeEnd_.get());
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = &writeWakeUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler != SIG_IGN) {
            ::sigaction(kSignals[i], &action, nullptr);
        }
    }
}

// The run is over and only the exit is left: a signal now would turn a finished run's status
// into a killed one's, so the signals this object caught are ignored from here on.
TerminationSignals::~TerminationSignals() {
    if (!writeEnd_.valid()) {
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (previous_[i].sa_handler != SIG_IGN) {
            ::signal(kSignals[i], SIG_IGN);
        }
    }
    signalPipe.store(-1);
}

void TerminationSignals::drain() {
    char bytes[64];
    while (::read(readEnd_.get(), bytes, sizeof bytes) > 0) {
    }
    received_ = true;
    onSignal_();
}

}  // namespace consulta::host

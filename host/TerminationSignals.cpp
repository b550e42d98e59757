#include "host/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace consulta::host {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGHUP, SIGINT};

// The write end for the handler: a plain int, the only state a handler may read safely.
std::atomic<int> signalPipe{-1};

void writeWakeUp(int signal) {
    const int saved = errno;
    const auto byte = static_cast<char>(signal);
    // A full pipe already holds a wake-up; nothing else is safe to do here.
    (void)!::write(signalPipe.load(), &byte, 1);
    errno = saved;
}

[[noreturn]] void cannotCatch(const char* call) {
    throw common::SystemError(std::string("Os sinais de término não podem ser tratados: ") + call + ": " +
                              std::strerror(errno));
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onEnd, std::function<void()> onReload)
    : onEnd_(std::move(onEnd)), onReload_(std::move(onReload)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == -1) {
        cannotCatch("pipe2");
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
        if (::sigaction(kSignals[i], nullptr, &previous_[i]) == -1 ||
            (previous_[i].sa_handler != SIG_IGN && ::sigaction(kSignals[i], &action, nullptr) == -1)) {
            const int error = errno;
            for (std::size_t j = 0; j < i; ++j) {
                (void)::sigaction(kSignals[j], &previous_[j], nullptr);
            }
            signalPipe.store(-1);
            errno = error;
            cannotCatch("sigaction");
        }
        caught_[i] = previous_[i].sa_handler != SIG_IGN;
    }
}

// The run is over and only the exit is left: a signal now would turn a finished run's status
// into a killed one's, so the signals this object caught are ignored from here on.
TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (caught_[i]) {
            ::signal(kSignals[i], SIG_IGN);
        }
    }
    signalPipe.store(-1);
}

void TerminationSignals::drain() {
    char bytes[64];
    bool end = false;
    bool reload = false;
    for (ssize_t got; (got = ::read(readEnd_.get(), bytes, sizeof bytes)) > 0;) {
        for (ssize_t i = 0; i < got; ++i) {
            const bool isReload = bytes[i] == SIGHUP && onReload_;
            reload = reload || isReload;
            end = end || !isReload;
        }
    }
    if (reload) {
        onReload_();
    }
    if (end) {
        received_ = true;
        onEnd_();
    }
}

}  // namespace consulta::host

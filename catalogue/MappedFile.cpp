#include "catalogue/MappedFile.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace consulta::catalogue {

namespace {

constexpr std::size_t kNoGuard = static_cast<std::size_t>(-1);

// The mapped ranges the bus-error handler answers for. A slot is taken by storing its end
// last and given back by clearing its start first, so the handler never sees half a range.
struct WatchedRange {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> taken{false};
    std::atomic<bool> faulted{false};
};
std::array<WatchedRange, 8> watched;
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

struct sigaction previousAction {};
std::uintptr_t pageSize = 4096;

// Runs in the faulting thread, at the faulting access: only lock-free atomics and system calls.
void onBusError(int signal, siginfo_t* info, void* context) {
    // The interrupted code may be about to read errno; mmap must not change it under it.
    const int savedErrno = errno;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (WatchedRange& range : watched) {
        const std::uintptr_t begin = range.begin.load();
        if (begin != 0 && address >= begin && address < range.end.load()) {
            // Zeros in place of the page cut off; the access is tried again and reads them.
            void* page = static_cast<char*>(info->si_addr) - (address & (pageSize - 1));
            if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
                MAP_FAILED) {
                range.faulted.store(true);
                errno = savedErrno;
                return;
            }
            break;
        }
    }
    // Not ours: what was set before, or the default, which ends the process at the retried access.
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
        previousAction.sa_sigaction(signal, info, context);
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(signal, &fallback, nullptr);
    }
    errno = savedErrno;
}

void watchBusErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousAction);
    });
}

std::size_t takeSlot(std::uintptr_t begin, std::size_t size) {
    for (std::size_t i = 0; i < watched.size(); ++i) {
        bool expected = false;
        if (watched[i].taken.compare_exchange_strong(expected, true)) {
            watched[i].faulted.store(false);
            watched[i].end.store(begin + size);
            watched[i].begin.store(begin);
            return i;
        }
    }
    return kNoGuard;
}

}  // namespace

std::optional<MappedFile> MappedFile::map(int fd, std::size_t size) {
    if (size == 0) {
        return std::nullopt;
    }
    watchBusErrors();
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (address == MAP_FAILED) {
        return std::nullopt;
    }
    const std::size_t guard = takeSlot(reinterpret_cast<std::uintptr_t>(address), size);
    if (guard == kNoGuard) {
        ::munmap(address, size);
        return std::nullopt;
    }
    return MappedFile(static_cast<const unsigned char*>(address), size, guard);
}

MappedFile::MappedFile(const unsigned char* begin, std::size_t size, std::size_t guard)
    : begin_(begin), size_(size), guard_(guard) {}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : begin_(other.begin_), size_(other.size_), guard_(other.guard_) {
    other.guard_ = kNoGuard;
}

MappedFile::~MappedFile() {
    if (guard_ == kNoGuard) {
        return;
    }
    WatchedRange& range = watched[guard_];
    range.begin.store(0);
    range.end.store(0);
    ::munmap(const_cast<unsigned char*>(begin_), size_);
    range.taken.store(false);
}

bool MappedFile::cutShort() const {
    return guard_ != kNoGuard && watched[guard_].faulted.load();
}

}  // namespace consulta::catalogue

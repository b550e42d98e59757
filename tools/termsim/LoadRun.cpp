#include "LoadRun.h"

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "FrameParser.h"
#include "Protocol.h"
#include "SimTerminal.h"

namespace consulta::termsim {

namespace {

using Clock = std::chrono::steady_clock;
namespace protocol = termlink::protocol;

struct Slot {
    SimTerminal link;
    bool tcpUp = false;
    bool connected = false;  // the server answered its first PING, so it is in the table
    bool dead = false;
    bool waiting = false;
    std::string barcode;
    Clock::time_point sentAt;
    Clock::time_point lastSent;
};

void raiseFileLimit(rlim_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string fixed(double value) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}

std::string count(std::size_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// Nearest rank: the smallest value with at least p of all values at or below it.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

int msUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

}  // namespace

LoadRun::LoadRun(const Options& options, std::vector<std::string> barcodes)
    : options_(options), barcodes_(std::move(barcodes)) {}

int LoadRun::run() {
    const auto terminals = static_cast<std::size_t>(options_.terminals);
    raiseFileLimit(terminals + 64);
    std::vector<Slot> slots(terminals);
    for (Slot& slot : slots) {
        slot.dead = !slot.link.startConnect(options_.host, options_.port);
    }

    // Connect everyone first, so the run measures answers rather than connection set-up.
    const auto timeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.timeout));
    const auto connectDeadline = Clock::now() + timeout;
    std::size_t connected = 0;
    std::vector<pollfd> watch;
    std::vector<Slot*> watched;
    std::vector<std::string> frames;
    for (;;) {
        watch.clear();
        watched.clear();
        for (Slot& slot : slots) {
            if (!slot.connected && !slot.dead) {
                watch.push_back(pollfd{slot.link.fd(), static_cast<short>(slot.tcpUp ? POLLIN : POLLOUT), 0});
                watched.push_back(&slot);
            }
        }
        if (watch.empty() || Clock::now() >= connectDeadline) {
            break;
        }
        ::poll(watch.data(), watch.size(), std::min(msUntil(connectDeadline), 100));
        for (std::size_t i = 0; i < watch.size(); ++i) {
            if (watch[i].revents == 0) {
                continue;
            }
            Slot& slot = *watched[i];
            if (!slot.tcpUp) {
                slot.tcpUp = slot.link.finishConnect() && slot.link.send(protocol::kPing);
                slot.dead = !slot.tcpUp;
                slot.lastSent = Clock::now();
                continue;
            }
            frames.clear();
            slot.dead = !slot.link.read(frames);
            for (const std::string& frame : frames) {
                slot.connected = slot.connected || frame == protocol::kPong;
            }
            connected += slot.connected ? 1 : 0;
        }
    }
    for (Slot& slot : slots) {
        slot.dead = slot.dead || !slot.connected;
    }

    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.duration));
    const auto dueAt = [&](std::size_t k) {
        return start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(k) / options_.rate));
    };
    std::size_t next = 0, sent = 0, answered = 0, busy = 0, lost = 0, unsent = 0, outstanding = 0;
    std::vector<double> latencies;
    auto lastKeepalive = start;
    for (;;) {
        auto now = Clock::now();
        while (now < end && dueAt(next) <= now) {
            bool placed = false;
            for (std::size_t j = 0; j < terminals && !placed; ++j) {
                Slot& slot = slots[(next + j) % terminals];
                if (slot.dead || slot.waiting) {
                    continue;
                }
                slot.barcode = barcodes_[next % barcodes_.size()];
                slot.waiting = true;
                slot.sentAt = slot.lastSent = now;
                slot.dead = !slot.link.send(std::string(protocol::kQuery) + "\t" + slot.barcode);
                lost += slot.dead ? 1 : 0;
                outstanding += slot.dead ? 0 : 1;
                placed = true;
                ++sent;
            }
            unsent += placed ? 0 : 1;
            ++next;
        }
        if ((now >= end && outstanding == 0) || now >= end + timeout) {
            break;
        }
        if (now - lastKeepalive >= std::chrono::seconds(1)) {
            lastKeepalive = now;
            for (Slot& slot : slots) {
                if (!slot.dead && now - slot.lastSent >= protocol::kKeepaliveInterval) {
                    slot.dead = !slot.link.send(protocol::kPing);
                    slot.lastSent = now;
                }
            }
        }

        watch.clear();
        watched.clear();
        for (Slot& slot : slots) {
            if (!slot.dead) {
                watch.push_back(pollfd{
                    slot.link.fd(), static_cast<short>(POLLIN | (slot.link.wantsWrite() ? POLLOUT : 0)), 0});
                watched.push_back(&slot);
            }
        }
        const int wait = now < end ? msUntil(dueAt(next)) : msUntil(end + timeout);
        ::poll(watch.data(), watch.size(), std::min(wait, 50));
        now = Clock::now();
        for (std::size_t i = 0; i < watch.size(); ++i) {
            if (watch[i].revents == 0) {
                continue;
            }
            Slot& slot = *watched[i];
            frames.clear();
            bool alive = slot.link.flush() && slot.link.read(frames);
            for (const std::string& frame : frames) {
                const auto fields = termlink::splitFields(frame);
                const bool answer = fields[0] == protocol::kFound || fields[0] == protocol::kNotFound ||
                                    fields[0] == protocol::kBusy;
                if (answer && slot.waiting && fields.size() >= 2 && fields[1] == slot.barcode) {
                    slot.waiting = false;
                    --outstanding;
                    if (fields[0] == protocol::kBusy) {
                        ++busy;
                    } else {
                        ++answered;
                        latencies.push_back(
                            std::chrono::duration<double, std::milli>(now - slot.sentAt).count());
                    }
                } else if (fields[0] == protocol::kError) {
                    alive = false;
                }
            }
            if (!alive) {
                slot.dead = true;
                if (slot.waiting) {
                    slot.waiting = false;
                    --outstanding;
                    ++lost;
                }
            }
        }
    }

    std::sort(latencies.begin(), latencies.end());
    std::printf("connected %s/%s\n", count(connected).c_str(), count(terminals).c_str());
    std::printf("sent %s\nanswered %s\n", count(sent).c_str(), count(answered).c_str());
    if (busy + lost + unsent + outstanding > 0) {
        std::printf("busy %s lost %s unanswered %s not sent %s\n", count(busy).c_str(), count(lost).c_str(),
                    count(outstanding).c_str(), count(unsent).c_str());
    }
    std::printf("latency ms p50 %s p90 %s p99 %s max %s\n", fixed(percentile(latencies, 0.50)).c_str(),
                fixed(percentile(latencies, 0.90)).c_str(), fixed(percentile(latencies, 0.99)).c_str(),
                fixed(latencies.empty() ? 0 : latencies.back()).c_str());
    return connected == terminals && sent > 0 && answered == sent ? 0 : 2;
}

}  // namespace consulta::termsim

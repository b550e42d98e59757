#include "tools/termsim/LoadRun.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "link/src/FileLimit.h"
#include "link/src/FrameParser.h"
#include "link/src/Protocol.h"

namespace consulta::termsim {

namespace {

namespace protocol = termlink::protocol;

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

bool isAnswer(std::string_view command) {
    return command == protocol::kFound || command == protocol::kNotFound || command == protocol::kBusy;
}

}  // namespace

LoadRun::LoadRun(const Options& options, std::vector<std::string> barcodes)
    : options_(options), barcodes_(std::move(barcodes)), timeout_(seconds(options.timeout)) {
    if (options.randomArrivals) {
        std::mt19937_64 random(1);
        std::uniform_real_distribution<double> moment(0, options.duration);
        arrivals_.resize(static_cast<std::size_t>(std::llround(options.rate * options.duration)));
        for (Clock::duration& at : arrivals_) {
            at = std::chrono::duration_cast<Clock::duration>(seconds(moment(random)));
        }
        std::sort(arrivals_.begin(), arrivals_.end());
    }
}

int LoadRun::run() {
    connect();
    drive();
    return report();
}

template <typename Pick, typename Events>
void LoadRun::watch(Pick pick, Events events) {
    watch_.clear();
    watched_.clear();
    for (Slot& slot : slots_) {
        if (pick(slot)) {
            watch_.push_back(pollfd{slot.link.fd(), static_cast<short>(events(slot)), 0});
            watched_.push_back(&slot);
        }
    }
}

void LoadRun::connect() {
    const auto terminals = static_cast<std::size_t>(options_.terminals);
    termlink::raiseFileLimit(terminals + 64);
    slots_ = std::vector<Slot>(terminals);
    for (Slot& slot : slots_) {
        slot.link.setWeb(options_.web);
        slot.dead = !slot.link.startConnect(options_.host, options_.port, options_.source);
    }
    const auto deadline = Clock::now() + timeout_;
    for (;;) {
        watch([](const Slot& slot) { return !slot.connected && !slot.dead; },
              [](const Slot& slot) { return slot.tcpUp ? POLLIN : POLLOUT; });
        if (watch_.empty() || Clock::now() >= deadline) {
            break;
        }
        (void)::poll(watch_.data(), watch_.size(), std::min(msUntil(deadline), 100));  // EINTR: loop again
        for (std::size_t i = 0; i < watch_.size(); ++i) {
            if (watch_[i].revents != 0) {
                advanceConnecting(*watched_[i]);
            }
        }
    }
    for (Slot& slot : slots_) {
        slot.dead = slot.dead || !slot.connected;
    }
}

// One step of a terminal on its way in: the TCP connection stands, then the server answers PING.
void LoadRun::advanceConnecting(Slot& slot) {
    if (!slot.tcpUp) {
        slot.tcpUp = slot.link.finishConnect() && slot.link.send(protocol::kPing);
        slot.dead = !slot.tcpUp;
        slot.lastSent = Clock::now();
        return;
    }
    frames_.clear();
    slot.dead = !slot.link.read(frames_);
    for (const std::string& frame : frames_) {
        slot.connected = slot.connected || frame == protocol::kPong;
    }
    counts_.connected += slot.connected ? 1 : 0;
}

Clock::time_point LoadRun::nextDue() const {
    if (options_.randomArrivals) {
        return next_ < arrivals_.size() ? start_ + arrivals_[next_] : end_;
    }
    return start_ + seconds(static_cast<double>(next_) / options_.rate);
}

void LoadRun::drive() {
    start_ = Clock::now();
    end_ = start_ + seconds(options_.duration);
    nextDue_ = nextDue();
    auto lastKeepalive = start_;
    for (;;) {
        const auto now = Clock::now();
        sendDue(now);
        if ((now >= end_ && counts_.outstanding == 0) || now >= end_ + timeout_) {
            break;
        }
        if (now - lastKeepalive >= std::chrono::seconds(1)) {
            lastKeepalive = now;
            keepAlive(now);
        }
        readAnswers(now < end_ ? msUntil(nextDue_) : msUntil(end_ + timeout_));
    }
}

// Every query due by now goes to the next terminal free to take it, if any.
void LoadRun::sendDue(Clock::time_point now) {
    while (now < end_ && nextDue_ <= now) {
        counts_.unsent += placeQuery(next_, now) ? 0 : 1;
        ++next_;
        nextDue_ = nextDue();
    }
}

bool LoadRun::placeQuery(std::size_t k, Clock::time_point now) {
    for (std::size_t j = 0; j < slots_.size(); ++j) {
        Slot& slot = slots_[(k + j) % slots_.size()];
        if (slot.dead || slot.waiting) {
            continue;
        }
        slot.barcode = barcodes_[k % barcodes_.size()];
        slot.waiting = true;
        slot.sentAt = slot.lastSent = now;
        slot.dead = !slot.link.send(std::string(protocol::kQuery) + "\t" + slot.barcode);
        counts_.lost += slot.dead ? 1 : 0;
        counts_.outstanding += slot.dead ? 0 : 1;
        ++counts_.sent;
        return true;
    }
    return false;
}

void LoadRun::keepAlive(Clock::time_point now) {
    for (Slot& slot : slots_) {
        if (!slot.dead && now - slot.lastSent >= protocol::kKeepaliveInterval) {
            slot.dead = !slot.link.send(protocol::kPing);
            slot.lastSent = now;
        }
    }
}

// Waits at most waitMs (50 at the most, so queries go out on time) and takes what came.
void LoadRun::readAnswers(int waitMs) {
    watch([](const Slot& slot) { return !slot.dead; },
          [](const Slot& slot) { return POLLIN | (slot.link.wantsWrite() ? POLLOUT : 0); });
    (void)::poll(watch_.data(), watch_.size(), std::min(waitMs, 50));  // EINTR: the caller loops
    const auto now = Clock::now();
    for (std::size_t i = 0; i < watch_.size(); ++i) {
        if (watch_[i].revents == 0) {
            continue;
        }
        Slot& slot = *watched_[i];
        frames_.clear();
        const bool open = slot.link.flush() && slot.link.read(frames_);
        // What it read before the connection ended still counts.
        if (!takeFrames(slot, now) || !open) {
            drop(slot);
        }
    }
}

void LoadRun::drop(Slot& slot) {
    slot.dead = true;
    if (slot.waiting) {
        slot.waiting = false;
        --counts_.outstanding;
        ++counts_.lost;
    }
}

bool LoadRun::takeFrames(Slot& slot, Clock::time_point now) {
    bool refused = false;
    for (const std::string& frame : frames_) {
        const auto fields = termlink::splitFields(frame);
        if (isAnswer(fields[0]) && slot.waiting && fields.size() >= 2 && fields[1] == slot.barcode) {
            slot.waiting = false;
            --counts_.outstanding;
            if (fields[0] == protocol::kBusy) {
                ++counts_.busy;
            } else {
                ++counts_.answered;
                counts_.notFound += fields[0] == protocol::kNotFound ? 1 : 0;
                counts_.latencies.push_back(
                    std::chrono::duration<double, std::milli>(now - slot.sentAt).count());
            }
        } else if (fields[0] == protocol::kError) {
            refused = true;
        }
    }
    return !refused;
}

int LoadRun::report() {
    Counts& c = counts_;
    const std::size_t terminals = slots_.size();
    if (c.connected < terminals) {
        std::fprintf(stderr, "termsim: %s of %s terminals could not connect to %s\n",
                     count(terminals - c.connected).c_str(), count(terminals).c_str(),
                     addressText(options_.host, options_.port).c_str());
    }
    std::sort(c.latencies.begin(), c.latencies.end());
    std::printf("connected %s/%s\n", count(c.connected).c_str(), count(terminals).c_str());
    std::printf("sent %s\nanswered %s\n", count(c.sent).c_str(), count(c.answered).c_str());
    std::printf("found %s not found %s\n", count(c.answered - c.notFound).c_str(), count(c.notFound).c_str());
    if (c.busy + c.lost + c.unsent + c.outstanding > 0) {
        std::printf("busy %s lost %s unanswered %s not sent %s\n", count(c.busy).c_str(),
                    count(c.lost).c_str(), count(c.outstanding).c_str(), count(c.unsent).c_str());
    }
    std::printf("latency ms p50 %s p90 %s p99 %s max %s\n", fixed(percentile(c.latencies, 0.50)).c_str(),
                fixed(percentile(c.latencies, 0.90)).c_str(), fixed(percentile(c.latencies, 0.99)).c_str(),
                fixed(c.latencies.empty() ? 0 : c.latencies.back()).c_str());
    return c.connected == terminals && c.sent > 0 && c.answered == c.sent ? 0 : 2;
}

}  // namespace consulta::termsim

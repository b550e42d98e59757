#include "tools/termsim/HostileRun.h"

#include <charconv>
#include <chrono>
#include <cstdio>

#include "link/src/FileLimit.h"
#include "link/src/FrameParser.h"
#include "link/src/Protocol.h"

namespace consulta::termsim {

namespace {

namespace protocol = termlink::protocol;

constexpr int kWaitingPerConnection = 4;  // as many as a terminal may have waiting
constexpr std::chrono::seconds kHolderPause{1};
constexpr std::chrono::milliseconds kBadFramePause{100};
constexpr std::size_t kPingsPerFlood = 64;

// Refused by the server's frame rules, one after the other.
const char* const kBadFrames[] = {
    ("QUERY\t12\xe2\x80\xae"
     "34\n"),             // a right-to-left override (split so the hex escape ends)
    "QUERY\t\xc3\x28\n",  // invalid UTF-8
    "QUERY\t1\x07\n",     // a control character
    "HELLO\n",            // no such command
};

std::string count(std::size_t value) {
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

bool isAnswer(std::string_view command) {
    return command == protocol::kFound || command == protocol::kNotFound;
}

}  // namespace

HostileRun::HostileRun(const Options& options) : options_(options) {
    const auto holders = static_cast<std::size_t>(options.terminals);
    termlink::raiseFileLimit(holders + 64);
    peers_ = std::vector<Peer>(holders + 2);
    untried_ = holders;
    for (std::size_t i = 0; i < holders; ++i) {
        peers_[i].role = Role::Holder;
    }
    peers_[holders].role = Role::Deaf;
    peers_[holders + 1].role = Role::BadFrames;
}

int HostileRun::run() {
    const auto end = Clock::now() + seconds(options_.duration);
    auto lastKeepalive = Clock::now();
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        connectDue(now);
        if (now - lastKeepalive >= std::chrono::seconds(1)) {
            lastKeepalive = now;
            keepAlive(now);
        }
        watch_.clear();
        watched_.clear();
        for (Peer& peer : peers_) {
            if (!peer.open) {
                continue;
            }
            // The deaf one only writes: what the server sends it stays unread.
            const bool reads = peer.up && peer.role != Role::Deaf;
            const bool writes = !peer.up || peer.role == Role::Deaf || peer.link.wantsWrite();
            watch_.push_back(
                pollfd{peer.link.fd(), static_cast<short>((reads ? POLLIN : 0) | (writes ? POLLOUT : 0)), 0});
            watched_.push_back(&peer);
        }
        (void)::poll(watch_.data(), watch_.size(), 20);  // EINTR: the loop looks again
        now = Clock::now();
        for (std::size_t i = 0; i < watch_.size(); ++i) {
            if (watch_[i].revents != 0) {
                serve(*watched_[i], watch_[i].revents, now);
            }
        }
    }
    return report();
}

void HostileRun::connectDue(Clock::time_point now) {
    for (Peer& peer : peers_) {
        if (peer.open || now < peer.retryAt) {
            continue;
        }
        peer.link.setWeb(options_.web);
        peer.open = peer.link.startConnect(options_.host, options_.port, options_.source);
        peer.up = false;
        if (!peer.open) {
            lose(peer, now, false);
        }
    }
}

void HostileRun::serve(Peer& peer, short events, Clock::time_point now) {
    if (!peer.up) {
        if (!peer.link.finishConnect()) {
            lose(peer, now, false);
            return;
        }
        stand(peer, now);
        return;
    }
    if (peer.role == Role::Deaf) {
        flood(peer, now);
        return;
    }
    if ((events & POLLOUT) && !peer.link.flush()) {
        lose(peer, now, false);
        return;
    }
    if (events & (POLLIN | POLLHUP | POLLERR)) {
        readAnswers(peer, now);
    }
}

void HostileRun::stand(Peer& peer, Clock::time_point now) {
    peer.up = true;
    peer.lastSent = now;
    switch (peer.role) {
        case Role::Holder:
            // Its queries wait for the PONG that says the server took it.
            if (!peer.link.send(protocol::kPing)) {
                lose(peer, now, false);
            }
            break;
        case Role::Deaf:
            flood(peer, now);
            break;
        case Role::BadFrames:
            ++counts_.badFrames;
            if (!peer.link.sendRaw(kBadFrames[counts_.badFrames % std::size(kBadFrames)])) {
                lose(peer, now, false);
            }
            break;
    }
}

bool HostileRun::take(Peer& peer, Clock::time_point now) {
    peer.taken = true;
    counts_.held += 1;
    counts_.mostHeld = std::max(counts_.mostHeld, counts_.held);
    for (int i = 0; i < kWaitingPerConnection; ++i) {
        if (!query(peer, now)) {
            return false;
        }
    }
    noteTried(peer);
    return true;
}

void HostileRun::noteTried(Peer& peer) {
    if (peer.role != Role::Holder || peer.tried) {
        return;
    }
    peer.tried = true;
    if (--untried_ == 0) {
        std::printf("holding %s connections\n", count(counts_.held).c_str());
        std::fflush(stdout);
    }
}

bool HostileRun::query(Peer& peer, Clock::time_point now) {
    ++counts_.sent;
    peer.lastSent = now;
    if (!peer.link.send(std::string(protocol::kQuery) + "\th" + count(nextBarcode_++))) {
        lose(peer, now, false);
        return false;
    }
    return true;
}

void HostileRun::readAnswers(Peer& peer, Clock::time_point now) {
    frames_.clear();
    const bool open = peer.link.read(frames_);
    bool refused = false;
    for (const std::string& frame : frames_) {
        const auto fields = termlink::splitFields(frame);
        if (fields[0] == protocol::kPong && peer.role == Role::Holder && !peer.taken) {
            if (!take(peer, now)) {
                return;
            }
        } else if (isAnswer(fields[0]) || fields[0] == protocol::kBusy) {
            ++(isAnswer(fields[0]) ? counts_.answered : counts_.busy);
            if (peer.role == Role::Holder && !query(peer, now)) {
                return;
            }
        } else if (fields[0] == protocol::kError) {
            refused = true;
        }
    }
    if (refused || !open) {
        lose(peer, now, refused);
    }
}

// As many PINGs as the socket takes, whose PONGs it never reads.
void HostileRun::flood(Peer& peer, Clock::time_point now) {
    if (peer.link.wantsWrite()) {
        if (!peer.link.flush()) {
            lose(peer, now, false);
        }
        return;
    }
    std::string pings;
    for (std::size_t i = 0; i < kPingsPerFlood; ++i) {
        pings += protocol::kPing;
        pings += '\n';
    }
    peer.lastSent = now;
    if (!peer.link.sendRaw(pings)) {
        lose(peer, now, false);
    }
}

void HostileRun::keepAlive(Clock::time_point now) {
    for (Peer& peer : peers_) {
        if (peer.up && peer.role == Role::Holder && now - peer.lastSent >= protocol::kKeepaliveInterval) {
            peer.lastSent = now;
            if (!peer.link.send(protocol::kPing)) {
                lose(peer, now, false);
            }
        }
    }
}

void HostileRun::lose(Peer& peer, Clock::time_point now, bool refused) {
    if (peer.taken) {
        counts_.held -= 1;
    }
    noteTried(peer);
    if (peer.role != Role::BadFrames) {
        ++(refused ? counts_.refused : counts_.cut);
    }
    peer.open = peer.up = peer.taken = false;
    peer.link = SimTerminal();
    peer.retryAt = now + (peer.role == Role::BadFrames ? Clock::duration(kBadFramePause) : kHolderPause);
}

int HostileRun::report() const {
    const Counts& c = counts_;
    std::printf("held at most %s of %s connections; refused %s times, cut %s times\n",
                count(c.mostHeld).c_str(), count(peers_.size() - 2).c_str(), count(c.refused).c_str(),
                count(c.cut).c_str());
    std::printf("sent %s queries, answered %s, busy %s; sent %s bad frames\n", count(c.sent).c_str(),
                count(c.answered).c_str(), count(c.busy).c_str(), count(c.badFrames).c_str());
    return c.mostHeld > 0 ? 0 : 2;
}

}  // namespace consulta::termsim

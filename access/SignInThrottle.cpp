#include "access/SignInThrottle.h"

#include <algorithm>

namespace consulta::access {

bool SignInThrottle::allows(const std::string& address, Clock::time_point now) const {
    const auto found = byAddress_.find(address);
    return found == byAddress_.end() || now >= found->second.bannedUntil;
}

bool SignInThrottle::failed(const std::string& address, Clock::time_point now) {
    if (!byAddress_.contains(address) && byAddress_.size() >= kMaxAddresses) {
        forgetOldest();
    }
    Failures& failures = byAddress_[address];
    if (failures.count == 0 || now - failures.first >= kBan) {
        failures = Failures{0, now, now, failures.bannedUntil};
    }
    ++failures.count;
    failures.last = now;
    if (failures.count >= kFailuresToBan) {
        failures.bannedUntil = now + kBan;
        failures.count = 0;
        return true;
    }
    return false;
}

void SignInThrottle::succeeded(const std::string& address) {
    byAddress_.erase(address);
}

void SignInThrottle::forgetOldest() {
    // A banned address is kept over an unbanned one, so a flood of fresh addresses cannot lift a ban.
    const auto oldest =
        std::min_element(byAddress_.begin(), byAddress_.end(), [](const auto& a, const auto& b) {
            return std::tie(a.second.bannedUntil, a.second.last) <
                   std::tie(b.second.bannedUntil, b.second.last);
        });
    byAddress_.erase(oldest);
}

}  // namespace consulta::access

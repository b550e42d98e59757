// Failed sign-ins counted per address: the fifth within a quarter of an hour bans the address for
// 15 minutes, whichever name it tried, so guessing passwords from one machine gets five tries a
// quarter. Bounded: past kMaxAddresses, the address whose last failure is oldest is forgotten.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

namespace consulta::access {

class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kFailuresToBan = 5;
    static constexpr std::chrono::minutes kBan{15};
    static constexpr std::size_t kMaxAddresses = 4096;

    // Whether `address` may try now; a banned one may not, until its ban ends.
    bool allows(const std::string& address, Clock::time_point now) const;
    // Counts a failure; true when it is the one that bans the address.
    bool failed(const std::string& address, Clock::time_point now);
    // A right password forgets the address's failures.
    void succeeded(const std::string& address);

private:
    struct Failures {
        int count = 0;
        Clock::time_point first;
        Clock::time_point last;
        Clock::time_point bannedUntil;
    };
    void forgetOldest();

    std::unordered_map<std::string, Failures> byAddress_;
};

}  // namespace consulta::access

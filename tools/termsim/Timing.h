// termsim's time: a steady clock, seconds as the command line gives them (decimals), and the
// milliseconds poll() waits.
#pragma once

#include <chrono>

namespace consulta::termsim {

using Clock = std::chrono::steady_clock;

inline Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Milliseconds left until `when`, rounded up so a wait never ends before it; 0 once it passed.
inline int msUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
}

}  // namespace consulta::termsim

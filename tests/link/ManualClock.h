// A clock a test moves by hand, so timeouts are reached without waiting for them.
#pragma once

#include "link/src/Clock.h"

namespace consulta::testing {

class ManualClock final : public termlink::Clock {
public:
    TimePoint now() const override { return now_; }
    void advance(std::chrono::steady_clock::duration by) { now_ += by; }

private:
    TimePoint now_{std::chrono::hours(1)};
};

}  // namespace consulta::testing

// The real clock: the system's monotonic clock.
#pragma once

#include "link/src/Clock.h"

namespace termlink {

class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace termlink

// Where the terminal server reads the time, so tests can drive its timeouts without sleeping.
#pragma once

#include <chrono>

namespace termlink {

class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // Monotonic: never goes back.
    virtual TimePoint now() const = 0;
};

}  // namespace termlink

// What time it is here: the instant and the local offset from UTC in force then, so what is
// written carries both and the local day follows from them (the shop's record's lines, the day a
// promotion holds on). Injected, so tests can cross midnight without waiting for it.
#pragma once

#include <chrono>

namespace consulta::common {

struct LocalTime {
    std::chrono::system_clock::time_point utc;
    std::chrono::seconds offset{0};  // east of UTC
};

class LocalClock {
public:
    virtual ~LocalClock() = default;
    // Called from the user-interface thread and the record writer's thread.
    virtual LocalTime now() const = 0;
};

}  // namespace consulta::common

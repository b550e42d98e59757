// What time it is for the shop's record: the instant and the local offset from UTC in force
// then, so a line carries both and the local day follows from them. Injected, so tests can
// cross midnight without waiting for it.
#pragma once

#include <chrono>

namespace consulta::audit {

struct LocalTime {
    std::chrono::system_clock::time_point utc;
    std::chrono::seconds offset{0};  // east of UTC
};

class AuditClock {
public:
    virtual ~AuditClock() = default;
    // Called from the user-interface thread and the writer's thread.
    virtual LocalTime now() const = 0;
};

}  // namespace consulta::audit

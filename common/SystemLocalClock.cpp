#include "common/SystemLocalClock.h"

#include <ctime>

namespace consulta::common {

LocalTime SystemLocalClock::now() const {
    const auto utc = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(utc);
    std::tm local{};
    // localtime_r, unlike localtime, does not look at TZ again on every call.
    if (::localtime_r(&seconds, &local) == nullptr) {
        return {utc, std::chrono::seconds(0)};
    }
    return {utc, std::chrono::seconds(local.tm_gmtoff)};
}

}  // namespace consulta::common

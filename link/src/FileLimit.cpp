#include "FileLimit.h"

#include <sys/resource.h>

#include <algorithm>

namespace termlink {

void raiseFileLimit(std::size_t wanted) {
    rlimit limit{};
    const auto target = static_cast<rlim_t>(wanted);
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= target) {
        return;
    }
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? target : std::min(target, limit.rlim_max);
    // Refused, the limit stays as it was, as the header promises.
    (void)setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace termlink

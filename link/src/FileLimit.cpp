#include "link/src/FileLimit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace termlink {

namespace {

// What a process gets from most launchers, for the unlikely case that the system does not say.
constexpr std::size_t kUsualLimit = 1024;

std::size_t asSize(rlim_t value) {
    return value == RLIM_INFINITY || value > std::numeric_limits<std::size_t>::max()
               ? std::numeric_limits<std::size_t>::max()
               : static_cast<std::size_t>(value);
}

}  // namespace

std::size_t raiseFileLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return kUsualLimit;
    }
    const auto target = static_cast<rlim_t>(wanted);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? target : std::min(target, limit.rlim_max);
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    return asSize(limit.rlim_cur);
}

std::size_t openDescriptors() {
    if (DIR* folder = ::opendir("/proc/self/fd"); folder != nullptr) {
        std::size_t count = 0;
        while (const dirent* entry = ::readdir(folder)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(folder);
        return count - 1;  // the folder's own, open while it is read
    }
    // Without /proc: every number up to the limit, asked one by one.
    rlimit limit{};
    const std::size_t highest = getrlimit(RLIMIT_NOFILE, &limit) == 0
                                    ? std::min(asSize(limit.rlim_cur), std::size_t{1} << 20)
                                    : kUsualLimit;
    std::size_t count = 0;
    for (std::size_t fd = 0; fd < highest; ++fd) {
        count += ::fcntl(static_cast<int>(fd), F_GETFD) != -1 ? 1 : 0;
    }
    return count;
}

}  // namespace termlink

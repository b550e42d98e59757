#include "catalogue/ClaimCheck.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "catalogue/FilePaths.h"
#include "common/UniqueFd.h"

namespace consulta::catalogue::claimcheck {

bool isClaimed(const std::string& productPath) {
    const std::string lockPath = filepaths::finalTarget(productPath).value_or(productPath) + ".lock";
    const common::UniqueFd fd(::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    // Taken for a moment and given back at once by closing: only a refusal says anything.
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace consulta::catalogue::claimcheck

#include "catalogue/FilePaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

namespace consulta::catalogue::filepaths {

namespace {

constexpr int kMostLinksFollowed = 40;  // as the kernel follows at most

std::optional<std::string> linkText(const std::string& link) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return std::nullopt;
        }
        // readlink cuts a long text without saying so; a completely filled buffer may be a cut
        // one, so it is doubled and read again.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> finalTarget(const std::string& path) {
    std::string current = path;
    for (int followed = 0; followed <= kMostLinksFollowed; ++followed) {
        struct stat st {};
        // A missing file ends the walk just as a regular one does. A chain of 40 links still
        // resolves; a 41st gives ELOOP.
        if (::lstat(current.c_str(), &st) == -1 || !S_ISLNK(st.st_mode)) {
            return current;
        }
        const std::optional<std::string> text = linkText(current);
        if (!text) {
            return current;
        }
        // A link "/a/b" holding "../c" gives "/a/../c"; the dots are left for the system to
        // resolve.
        current = text->starts_with('/') ? *text : directoryOf(current) + "/" + *text;
    }
    errno = ELOOP;
    return std::nullopt;
}

std::string localStamp(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

}  // namespace consulta::catalogue::filepaths

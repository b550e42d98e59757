// The names a browser may give in a request's Host for this machine: any of its addresses,
// localhost, its host name, and the names the shop configures. Anything else is a page of
// another site whose name was pointed at this machine, and must not reach the terminals.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "link/src/Clock.h"

namespace termlink {

class HostNames {
public:
    // `configured`: further names, in any letter case (TERMLINK_WEB_HOSTS).
    explicit HostNames(const std::vector<std::string>& configured = {});

    // Whether a Host header's value ("name", "name:port", "[v6]:port") names this machine.
    // An address not among those read is checked again against the interfaces, at most once a
    // second, so an address the machine took after the start is one of its own too.
    bool allows(std::string_view host, Clock::TimePoint now);

private:
    bool isOwnAddress(std::string_view canonical, Clock::TimePoint now);
    void readInterfaces();

    std::vector<std::string> names_;      // lower case, without a trailing dot
    std::vector<std::string> addresses_;  // as inet_ntop writes them
    Clock::TimePoint lastRead_{};
    bool read_ = false;
};

}  // namespace termlink

// The names a browser may give in a request's Host for this machine: any of its addresses
// (loopback, and its interfaces' as they are now), localhost, its host name and that name's
// first label, and the names and addresses the shop configures. Anything else is a page of
// another site whose name was pointed at this machine (DNS rebinding), and is refused.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::http {

class HostNames {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // `configured`: further names or addresses, in any letter case (TERMLINK_WEB_HOSTS).
    explicit HostNames(const std::vector<std::string>& configured = {});

    // Whether a Host header's value ("name", "name:port", "1.2.3.4:port", "[v6]:port") names
    // this machine; a port is not compared (a forwarded one is still this machine). An address
    // not among those read is checked again against the interfaces, at most once a second, so
    // an address the machine took after the start is one of its own too.
    bool allows(std::string_view host, TimePoint now);
    // The host of a Host header's value without its port, an IPv6 address in its brackets, as
    // it goes into an address again; empty when the value is malformed.
    static std::string_view hostPart(std::string_view host);

private:
    bool isOwnAddress(std::string_view canonical, TimePoint now);
    void readInterfaces();

    std::vector<std::string> names_;       // lower case, without a trailing dot
    std::vector<std::string> configured_;  // addresses the shop gave, as inet_ntop writes them
    std::vector<std::string> addresses_;   // the interfaces', as inet_ntop writes them
    TimePoint lastRead_{};
    bool read_ = false;
};

}  // namespace consulta::http

#include "link/src/web/HostNames.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <utility>

#include "link/src/web/HeaderText.h"

namespace termlink {

namespace {

constexpr std::chrono::seconds kRereadInterval{1};

// A name as the list keeps it: lower case, and "name." (fully qualified) as "name".
std::string normalized(std::string_view name) {
    std::string out = headertext::lowered(name);
    if (!out.empty() && out.back() == '.') {
        out.pop_back();
    }
    return out;
}

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The host part of a Host value, without its port; empty when the value is malformed.
std::string_view hostPart(std::string_view value) {
    if (value.starts_with('[')) {
        const std::size_t end = value.find(']');
        if (end == std::string_view::npos) {
            return {};
        }
        const std::string_view rest = value.substr(end + 1);
        if (!rest.empty() && (rest.front() != ':' || !allDigits(rest.substr(1)))) {
            return {};
        }
        return value.substr(1, end - 1);
    }
    const std::size_t colon = value.find(':');
    if (colon != std::string_view::npos && !allDigits(value.substr(colon + 1))) {
        return {};
    }
    return value.substr(0, colon);
}

// The address in the form inet_ntop gives, so that two spellings of one address compare equal;
// empty when `literal` is no address.
std::string canonicalAddress(std::string_view literal) {
    const std::string text(literal);
    std::array<unsigned char, sizeof(in6_addr)> bytes{};
    std::array<char, INET6_ADDRSTRLEN> out{};
    if (::inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) {
        return ::inet_ntop(AF_INET, bytes.data(), out.data(), out.size()) != nullptr ? out.data() : "";
    }
    if (::inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) {
        return ::inet_ntop(AF_INET6, bytes.data(), out.data(), out.size()) != nullptr ? out.data() : "";
    }
    return {};
}

bool isLoopback(std::string_view canonical) {
    return canonical.starts_with("127.") || canonical == "::1";
}

}  // namespace

HostNames::HostNames(const std::vector<std::string>& configured) {
    names_.emplace_back("localhost");
    std::array<char, 256> own{};
    if (::gethostname(own.data(), own.size() - 1) == 0 && own[0] != '\0') {
        const std::string name = normalized(own.data());
        names_.push_back(name);
        // A host name set with its domain is also reached by its first label.
        if (const std::size_t dot = name.find('.'); dot != std::string::npos && dot > 0) {
            names_.push_back(name.substr(0, dot));
        }
    }
    for (const std::string& name : configured) {
        names_.push_back(normalized(name));
    }
}

bool HostNames::allows(std::string_view host, Clock::TimePoint now) {
    const std::string_view part = hostPart(host);
    if (part.empty()) {
        return false;
    }
    if (const std::string address = canonicalAddress(part); !address.empty()) {
        return isLoopback(address) || isOwnAddress(address, now);
    }
    const std::string name = normalized(part);
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

bool HostNames::isOwnAddress(std::string_view canonical, Clock::TimePoint now) {
    const auto known = [&] {
        return std::find(addresses_.begin(), addresses_.end(), canonical) != addresses_.end();
    };
    if (known()) {
        return true;
    }
    if (read_ && now - lastRead_ < kRereadInterval) {
        return false;
    }
    read_ = true;
    lastRead_ = now;
    readInterfaces();
    return known();
}

void HostNames::readInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return;  // the addresses read before stay; a name still works
    }
    addresses_.clear();
    for (const ifaddrs* each = list; each != nullptr; each = each->ifa_next) {
        if (each->ifa_addr == nullptr) {
            continue;
        }
        std::array<char, INET6_ADDRSTRLEN> text{};
        const void* bytes = nullptr;
        if (each->ifa_addr->sa_family == AF_INET) {
            bytes = &reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr;
        } else if (each->ifa_addr->sa_family == AF_INET6) {
            bytes = &reinterpret_cast<const sockaddr_in6*>(each->ifa_addr)->sin6_addr;
        }
        if (bytes != nullptr &&
            ::inet_ntop(each->ifa_addr->sa_family, bytes, text.data(), text.size()) != nullptr) {
            addresses_.emplace_back(text.data());
        }
    }
    ::freeifaddrs(list);
}

}  // namespace termlink

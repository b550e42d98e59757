#include "http/HostNames.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "http/HeaderText.h"

namespace consulta::http {

namespace {

constexpr std::chrono::seconds kRereadInterval{1};
constexpr std::size_t kMaxPortDigits = 5;

// A name as the list keeps it: lower case, and "name." (fully qualified) as "name".
std::string normalized(std::string_view name) {
    std::string out = headertext::lowered(name);
    if (!out.empty() && out.back() == '.') {
        out.pop_back();
    }
    return out;
}

// A port after the host: none, or up to five digits (RFC 3986 lets it be empty).
bool isPort(std::string_view text) {
    return text.size() <= kMaxPortDigits &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The address in the form inet_ntop gives, so that two spellings of one address compare equal;
// empty when `literal` is no address.
std::string canonicalAddress(std::string_view literal) {
    if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']') {
        literal = literal.substr(1, literal.size() - 2);
    }
    const std::string text(literal);
    std::array<unsigned char, sizeof(in6_addr)> bytes{};
    std::array<char, INET6_ADDRSTRLEN> out{};
    for (const int family : {AF_INET, AF_INET6}) {
        if (::inet_pton(family, text.c_str(), bytes.data()) == 1) {
            return ::inet_ntop(family, bytes.data(), out.data(), out.size()) != nullptr ? out.data() : "";
        }
    }
    return {};
}

bool isLoopback(std::string_view canonical) {
    return canonical.starts_with("127.") || canonical == "::1";
}

bool holds(const std::vector<std::string>& list, std::string_view entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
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
    for (const std::string& entry : configured) {
        if (std::string address = canonicalAddress(entry); !address.empty()) {
            configured_.push_back(std::move(address));
        } else {
            names_.push_back(normalized(entry));
        }
    }
}

std::string_view HostNames::hostPart(std::string_view host) {
    std::size_t end = 0;
    if (host.starts_with('[')) {
        end = host.find(']');
        if (end == std::string_view::npos) {
            return {};
        }
        ++end;
    } else {
        end = std::min(host.find(':'), host.size());
    }
    const std::string_view rest = host.substr(end);
    if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1)))) {
        return {};
    }
    return host.substr(0, end);
}

bool HostNames::allows(std::string_view host, TimePoint now) {
    const std::string_view part = hostPart(host);
    if (part.empty()) {
        return false;
    }
    if (const std::string address = canonicalAddress(part); !address.empty()) {
        return isLoopback(address) || holds(configured_, address) || isOwnAddress(address, now);
    }
    // Brackets around anything but an IPv6 address name nothing.
    return !part.starts_with('[') && holds(names_, normalized(part));
}

bool HostNames::isOwnAddress(std::string_view canonical, TimePoint now) {
    if (holds(addresses_, canonical)) {
        return true;
    }
    if (read_ && now - lastRead_ < kRereadInterval) {
        return false;
    }
    read_ = true;
    lastRead_ = now;
    readInterfaces();
    return holds(addresses_, canonical);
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

}  // namespace consulta::http

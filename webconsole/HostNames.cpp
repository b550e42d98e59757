#include "webconsole/HostNames.h"

#include <algorithm>
#include <cctype>

#include "link/src/web/HeaderText.h"

namespace consulta::webconsole {

namespace {

bool allDigits(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

HostNames::HostNames(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::string entry = termlink::headertext::lowered(name);
        // An IPv6 literal is written in brackets in a Host header.
        if (entry.find(':') != std::string::npos && entry.front() != '[') {
            entry = "[" + entry + "]";
        }
        names_.insert(std::move(entry));
    }
}

std::string_view HostNames::hostPart(std::string_view header) {
    if (!header.empty() && header.front() == '[') {
        const std::size_t close = header.find(']');
        return close == std::string_view::npos ? std::string_view() : header.substr(0, close + 1);
    }
    return header.substr(0, header.find(':'));
}

bool HostNames::allows(std::string_view header) const {
    const std::string_view host = hostPart(header);
    if (host.empty()) {
        return false;
    }
    const std::string_view rest = header.substr(host.size());
    if (!rest.empty() && (rest.front() != ':' || !allDigits(rest.substr(1)))) {
        return false;
    }
    std::string name = termlink::headertext::lowered(host);
    if (name.size() > 1 && name.back() == '.') {
        name.pop_back();  // a fully qualified name's root
    }
    return names_.contains(name);
}

}  // namespace consulta::webconsole

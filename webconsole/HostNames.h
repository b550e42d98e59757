// The names a browser's Host header may carry for this machine: its own names and addresses
// (those its certificate names) and the ones the shop configured. Anything else is a page of
// another site that resolved its name to this machine (DNS rebinding) and is refused.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::webconsole {

class HostNames {
public:
    HostNames() = default;
    explicit HostNames(const std::vector<std::string>& names);

    // `header` as browsers send it: "name", "name:port", "1.2.3.4:port", "[::1]:port".
    bool allows(std::string_view header) const;
    // The name part of an allowed header, as it goes into a redirect's address.
    static std::string_view hostPart(std::string_view header);

private:
    std::set<std::string, std::less<>> names_;
};

}  // namespace consulta::webconsole

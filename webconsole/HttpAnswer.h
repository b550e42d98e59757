// One answer of the console, with the headers every answer carries: no script, style or frame
// from anywhere but this page, no sniffing, no referrer, no copy kept by the browser or a proxy.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace consulta::webconsole {

struct HttpAnswer {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    static HttpAnswer text(int status, std::string body);
    // A redirect to `location`, with nothing but the address in its body.
    static HttpAnswer redirect(int status, std::string location);

    // The whole answer as it goes on the wire, saying whether the connection stays open for
    // another request or closes after it.
    std::string serialized(bool keepOpen = false) const;
    // The same head alone, as the answer to HEAD goes (its Content-Length the body's).
    std::string headSerialized(bool keepOpen = false) const;
    // The reason phrase that goes with `status`.
    static std::string_view reasonOf(int status);
};

}  // namespace consulta::webconsole

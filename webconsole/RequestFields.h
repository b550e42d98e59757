// The pieces of a request the routes read: a form's fields, a cookie, the Origin that must be
// this console's own. Each costs one pass over its text, whatever a hostile peer put in it.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace consulta::webconsole {

// The value of `name` in an application/x-www-form-urlencoded body, decoded; empty when absent.
QString formField(std::string_view body, std::string_view name);
// The value of the cookie `name` in a Cookie header; empty when absent.
std::string cookieValue(std::string_view header, std::string_view name);
// Whether `origin` is "https://" followed by exactly `host` (the Host header, already checked).
bool isOwnOrigin(std::string_view origin, std::string_view host);

}  // namespace consulta::webconsole

// One part of the console's JSON interface under /api/ (products, terminals, lists...): the
// page's script and the shop's systems call the same paths, the page with its session's cookie,
// the shop's systems with a bearer token. Who is asking is settled before a section sees the
// request; the section decides what that caller may do.
#pragma once

#include <string>
#include <string_view>

#include "access/AccessList.h"
#include "webconsole/ConsoleServer.h"
#include "webconsole/HttpAnswer.h"

namespace consulta::webconsole {

// The signed-in person or the token a request comes from.
struct Caller {
    enum class Kind { Session, Token };
    std::string name;  // the author the shop's record names for what the request changes
    access::Role role = access::Role::Operator;
    Kind kind = Kind::Session;

    // Product changes, lists, the service's start and stop, users and tokens.
    bool isManager() const { return role == access::Role::Manager; }
};

struct ApiRequest {
    const PeerRequest& peer;
    const Caller& caller;
    std::string_view method;
    // The path below /api/, without its leading slash ("produtos/789..."), and the query.
    std::string_view path;
    std::string_view query;
    // The console's page asks for its data with this (GET) and changes with POST, PUT, DELETE.
    bool isRead() const { return method == "GET" || method == "HEAD"; }
};

class ApiSection {
public:
    virtual ~ApiSection() = default;
    // False when the path is not this section's, so the next one is asked; otherwise the
    // section answers through `respond`, at once or later from the same thread.
    virtual bool answer(const ApiRequest& request, const Respond& respond) = 0;
};

// A JSON answer: `body` as it is, or {"mensagem": ..., "campo": ...} for an error, whose
// message says in Portuguese what was wrong and `field` which field of the request it was.
HttpAnswer jsonAnswer(int status, std::string body);
HttpAnswer jsonError(int status, std::string_view message, std::string_view field = {});
// 403 for an operador asking for what only a gerente may do.
HttpAnswer managerOnly();

}  // namespace consulta::webconsole

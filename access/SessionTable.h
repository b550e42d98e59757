// Signed-in browsers: a session per sign-in, named by a random id the browser keeps in its cookie,
// with its own token against cross-site requests. A session ends after 30 minutes unused, 12
// hours after its sign-in, on sign-out, and when its user is removed or given a new password.
// Bounded: past kMaxSessions the one unused longest ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <unordered_map>

#include "access/AccessList.h"

namespace consulta::access {

struct ConsoleSession {
    std::string id;         // 64 hex digits of 32 random bytes
    std::string csrfToken;  // the same, another draw
    std::string user;
    Role role = Role::Operator;
    std::string passwordHash;  // the hash it signed in under: a new one ends the session
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastUsed;
};

class SessionTable {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kIdle{30};
    static constexpr std::chrono::hours kLongest{12};
    static constexpr std::size_t kMaxSessions = 1024;

    const ConsoleSession& open(const User& user, Clock::time_point now);

    // The session of `id` while it holds, with its user's role as `access` has it now (a role taken
    // away counts at once); its use counts as of `now`. Nothing for an unknown or ended one.
    const ConsoleSession* find(const std::string& id, const AccessList& access, Clock::time_point now);

    void close(const std::string& id);
    std::size_t size() const { return sessions_.size(); }

private:
    std::unordered_map<std::string, ConsoleSession> sessions_;
};

}  // namespace consulta::access

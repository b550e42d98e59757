#include "access/SessionTable.h"

#include <algorithm>

#include "access/SecureRandom.h"

namespace consulta::access {

const ConsoleSession& SessionTable::open(const User& user, Clock::time_point now) {
    if (sessions_.size() >= kMaxSessions) {
        const auto unused = std::min_element(
            sessions_.begin(), sessions_.end(),
            [](const auto& a, const auto& b) { return a.second.lastUsed < b.second.lastUsed; });
        sessions_.erase(unused);
    }
    ConsoleSession session{
        secureRandomHex(32), secureRandomHex(32), user.name, user.role, user.passwordHash, now, now};
    const std::string id = session.id;
    return sessions_.emplace(id, std::move(session)).first->second;
}

const ConsoleSession* SessionTable::find(const std::string& id, const AccessList& access,
                                         Clock::time_point now) {
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return nullptr;
    }
    ConsoleSession& session = found->second;
    const User* user = access.user(session.user);
    if (user == nullptr || user->passwordHash != session.passwordHash || now - session.lastUsed >= kIdle ||
        now - session.started >= kLongest) {
        sessions_.erase(found);
        return nullptr;
    }
    session.role = user->role;
    session.lastUsed = now;
    return &session;
}

void SessionTable::close(const std::string& id) {
    sessions_.erase(id);
}

}  // namespace consulta::access

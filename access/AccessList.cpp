#include "access/AccessList.h"

#include <algorithm>
#include <charconv>

#include "access/ApiToken.h"
#include "access/PasswordHash.h"
#include "audit/AuditTime.h"

namespace consulta::access {

namespace {

constexpr std::size_t kLongestName = 32;
constexpr std::string_view kUserEntry = "usuario";
constexpr std::string_view kTokenEntry = "token";
constexpr std::string_view kHeader =
    "# Quem entra no console da Consulta Preços e na sua API. Feito por\n"
    "# consulta-precos-server --add-user / --add-token; não edite à mão.\n";

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

template <typename Entry>
auto findNamed(std::vector<Entry>& entries, std::string_view name) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Entry& entry) { return entry.name == name; });
}

void requireAcceptable(std::string_view name) {
    if (!AccessList::isAcceptableName(name)) {
        throw AccessError("o nome '" + std::string(name) +
                          "' não serve: de 1 a 32 letras sem acento, algarismos, '.', '_' ou '-'");
    }
}

}  // namespace

std::string_view roleName(Role role) {
    return role == Role::Manager ? "gerente" : "operador";
}

std::optional<Role> roleNamed(std::string_view name) {
    if (name == "gerente") {
        return Role::Manager;
    }
    if (name == "operador") {
        return Role::Operator;
    }
    return std::nullopt;
}

bool AccessList::isAcceptableName(std::string_view name) {
    return !name.empty() && name.size() <= kLongestName && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

AccessList AccessList::parse(std::string_view text, const std::string& where) {
    AccessList list;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const std::vector<std::string_view> fields = fieldsOf(line);
        const auto fault = [&](const std::string& reason) {
            return AccessError(where + ":" + std::to_string(lineNumber) + ": " + reason);
        };
        try {
            if (fields[0] == kUserEntry && fields.size() == 5) {
                const std::optional<Role> role = roleNamed(fields[2]);
                std::int64_t changedAt = 0;
                const auto parsed =
                    std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), changedAt);
                if (!role) {
                    throw fault("papel desconhecido '" + std::string(fields[2]) + "'");
                }
                if (parsed.ec != std::errc() || parsed.ptr != fields[4].data() + fields[4].size()) {
                    throw fault("data da senha ilegível");
                }
                list.addUser(User{std::string(fields[1]), *role, std::string(fields[3]), changedAt});
            } else if (fields[0] == kTokenEntry && fields.size() == 4) {
                std::optional<std::chrono::sys_days> lastDay;
                if (!fields[3].empty() && !(lastDay = audit::audittime::parseDay(fields[3]))) {
                    throw fault("último dia ilegível '" + std::string(fields[3]) + "'");
                }
                list.addToken(ApiToken{std::string(fields[1]), std::string(fields[2]), lastDay});
            } else {
                throw fault("linha que não é de usuário nem de token");
            }
        } catch (const AccessError& error) {
            if (std::string_view(error.what()).starts_with(where + ":")) {
                throw;
            }
            throw fault(error.what());
        }
    }
    return list;
}

std::string AccessList::text() const {
    std::string text(kHeader);
    for (const User& user : users_) {
        text += std::string(kUserEntry) + '\t' + user.name + '\t' + std::string(roleName(user.role)) + '\t' +
                user.passwordHash + '\t' + std::to_string(user.passwordChangedAt) + '\n';
    }
    for (const ApiToken& token : tokens_) {
        text += std::string(kTokenEntry) + '\t' + token.name + '\t' + token.digest + '\t' +
                (token.lastDay ? audit::audittime::dayText(*token.lastDay) : std::string()) + '\n';
    }
    return text;
}

const User* AccessList::user(std::string_view name) const {
    const auto found =
        std::find_if(users_.begin(), users_.end(), [&](const User& user) { return user.name == name; });
    return found == users_.end() ? nullptr : &*found;
}

std::optional<User> AccessList::signIn(std::string_view name, std::string_view password) const {
    const User* candidate = user(name);
    if (candidate == nullptr) {
        passwordhash::verifyAgainstNobody(password);
        return std::nullopt;
    }
    if (!passwordhash::verify(candidate->passwordHash, password)) {
        return std::nullopt;
    }
    return *candidate;
}

const ApiToken* AccessList::tokenFor(std::string_view secret, std::chrono::sys_days today) const {
    const std::string digest = apitoken::digestOf(secret);
    const ApiToken* match = nullptr;
    // Every entry is compared, so the time does not tell how far down the list a token stands.
    for (const ApiToken& token : tokens_) {
        if (apitoken::sameInConstantTime(token.digest, digest)) {
            match = &token;
        }
    }
    if (match == nullptr || (match->lastDay && today > *match->lastDay)) {
        return nullptr;
    }
    return match;
}

void AccessList::addUser(User user) {
    requireAcceptable(user.name);
    if (findNamed(users_, user.name) != users_.end()) {
        throw AccessError("o usuário '" + user.name + "' já existe");
    }
    users_.push_back(std::move(user));
}

void AccessList::changePassword(std::string_view name, std::string passwordHash, std::int64_t changedAt) {
    const auto found = findNamed(users_, name);
    if (found == users_.end()) {
        throw AccessError("não há usuário '" + std::string(name) + "'");
    }
    found->passwordHash = std::move(passwordHash);
    found->passwordChangedAt = changedAt;
}

void AccessList::removeUser(std::string_view name) {
    const auto found = findNamed(users_, name);
    if (found == users_.end()) {
        throw AccessError("não há usuário '" + std::string(name) + "'");
    }
    users_.erase(found);
}

void AccessList::addToken(ApiToken token) {
    requireAcceptable(token.name);
    if (findNamed(tokens_, token.name) != tokens_.end()) {
        throw AccessError("o token '" + token.name + "' já existe");
    }
    tokens_.push_back(std::move(token));
}

void AccessList::removeToken(std::string_view name) {
    const auto found = findNamed(tokens_, name);
    if (found == tokens_.end()) {
        throw AccessError("não há token '" + std::string(name) + "'");
    }
    tokens_.erase(found);
}

}  // namespace consulta::access

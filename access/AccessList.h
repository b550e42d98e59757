// Who may use the web console and the API: named users with a role and a password hash, and API
// tokens kept as digests with an optional last day. Its text form is the access file's.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace consulta::access {

// operador: watches and reports; gerente: everything, product changes and access included.
enum class Role { Operator, Manager };

// "operador" or "gerente": the names the shop types and the file keeps.
std::string_view roleName(Role role);
std::optional<Role> roleNamed(std::string_view name);

struct User {
    std::string name;
    Role role = Role::Operator;
    std::string passwordHash;          // argon2id, PHC string form
    std::int64_t passwordChangedAt{};  // seconds since the epoch: sessions begun before it are over
};

struct ApiToken {
    std::string name;  // the author the shop's record names for what it does
    std::string digest;
    std::optional<std::chrono::sys_days> lastDay;  // valid through this local day; none: no end
};

// A name the file cannot hold, a name taken, a line the file cannot be read by: the message says
// which, and for a file its path and line.
class AccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AccessList {
public:
    // Names of users and tokens: 1 to 32 of A-Z a-z 0-9 . _ -, so they stand in a file, a log
    // line and a cookie without escaping.
    static bool isAcceptableName(std::string_view name);

    // Reads the file's text; `where` names it in an AccessError ("path:line: reason").
    static AccessList parse(std::string_view text, const std::string& where);
    std::string text() const;

    const std::vector<User>& users() const { return users_; }
    const std::vector<ApiToken>& tokens() const { return tokens_; }
    const User* user(std::string_view name) const;

    // The user when the name and password match; nothing otherwise, in about the same time whether
    // or not the name exists.
    std::optional<User> signIn(std::string_view name, std::string_view password) const;
    // The token's entry when `secret` is a token of the list and `today` is not past its last day.
    const ApiToken* tokenFor(std::string_view secret, std::chrono::sys_days today) const;

    // Edits; AccessError when the name is not acceptable, already taken or not there.
    void addUser(User user);
    void changePassword(std::string_view name, std::string passwordHash, std::int64_t changedAt);
    void removeUser(std::string_view name);
    void addToken(ApiToken token);
    void removeToken(std::string_view name);

private:
    std::vector<User> users_;
    std::vector<ApiToken> tokens_;
};

}  // namespace consulta::access

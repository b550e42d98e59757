#include "server/AccessCommands.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "access/AccessFile.h"
#include "access/ApiToken.h"
#include "access/PasswordHash.h"
#include "audit/AuditTime.h"
#include "common/SystemLocalClock.h"

namespace consulta::server {

namespace {

using access::AccessError;
using access::AccessList;

constexpr const char* kCommands[] = {"add-user",  "remove-user",  "set-password", "list-users",
                                     "add-token", "remove-token", "list-tokens"};

std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// One line from standard input, without echo when it is a terminal.
std::optional<std::string> readSecretLine(const char* prompt) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!got) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The new password, asked twice on a terminal. AccessError when it is refused.
std::string newPassword() {
    const std::optional<std::string> first = readSecretLine("Senha: ");
    if (!first) {
        throw AccessError("nenhuma senha na entrada");
    }
    if (::isatty(STDIN_FILENO) == 1) {
        const std::optional<std::string> second = readSecretLine("Repita a senha: ");
        if (!second || *second != *first) {
            throw AccessError("as duas senhas não são iguais");
        }
    }
    if (first->size() < access::passwordhash::kShortest) {
        throw AccessError("a senha precisa de ao menos " + std::to_string(access::passwordhash::kShortest) +
                          " caracteres");
    }
    return access::passwordhash::hash(*first);
}

void listUsers(const AccessList& list) {
    for (const access::User& user : list.users()) {
        std::cout << user.name << '\t' << access::roleName(user.role) << '\n';
    }
}

void listTokens(const AccessList& list) {
    for (const access::ApiToken& token : list.tokens()) {
        std::cout << token.name << '\t'
                  << (token.lastDay ? "até " + audit::audittime::dayText(*token.lastDay)
                                    : std::string("sem fim"))
                  << '\n';
    }
}

std::optional<std::chrono::sys_days> lastDayOf(const common::CommandLine& line) {
    if (!line.has("days")) {
        return std::nullopt;
    }
    const std::string text = line.value("days");
    int days = 0;
    try {
        std::size_t used = 0;
        days = std::stoi(text, &used);
        if (used != text.size() || days < 1 || days > 3650) {
            throw std::invalid_argument(text);
        }
    } catch (const std::exception&) {
        throw AccessError("--days quer um número de 1 a 3650, não '" + text + "'");
    }
    return audit::audittime::localDay(common::SystemLocalClock().now()) + std::chrono::days(days - 1);
}

int carryOut(const common::CommandLine& line, const access::AccessFile& file) {
    if (line.has("list-users")) {
        listUsers(file.read());
    } else if (line.has("list-tokens")) {
        listTokens(file.read());
    } else if (line.has("add-user")) {
        const std::optional<access::Role> role = access::roleNamed(line.value("role"));
        if (!role) {
            throw AccessError("--role quer gerente ou operador");
        }
        const std::string name = line.value("add-user");
        AccessList probe = file.read();
        probe.addUser({name, *role, "", 0});  // a bad or taken name is refused before the password is asked
        const std::string hash = newPassword();
        file.update([&](AccessList& list) { list.addUser({name, *role, hash, secondsNow()}); });
        std::cerr << "Usuário " << name << " (" << access::roleName(*role) << ") criado.\n";
    } else if (line.has("set-password")) {
        const std::string name = line.value("set-password");
        if (file.read().user(name) == nullptr) {
            throw AccessError("não há usuário '" + name + "'");
        }
        const std::string hash = newPassword();
        file.update([&](AccessList& list) { list.changePassword(name, hash, secondsNow()); });
        std::cerr << "Senha de " << name << " trocada; as sessões abertas com a antiga terminaram.\n";
    } else if (line.has("remove-user")) {
        file.update([&](AccessList& list) { list.removeUser(line.value("remove-user")); });
        std::cerr << "Usuário " << line.value("remove-user") << " removido.\n";
    } else if (line.has("add-token")) {
        const std::string name = line.value("add-token");
        const std::optional<std::chrono::sys_days> lastDay = lastDayOf(line);
        const std::string secret = access::apitoken::make();
        file.update([&](AccessList& list) {
            list.addToken({name, access::apitoken::digestOf(secret), lastDay});
        });
        // Alone on standard output, so a script can take it; it is shown this once.
        std::cout << secret << '\n';
    } else if (line.has("remove-token")) {
        file.update([&](AccessList& list) { list.removeToken(line.value("remove-token")); });
        std::cerr << "Token " << line.value("remove-token") << " revogado.\n";
    }
    std::cout << std::flush;
    return 0;
}

}  // namespace

bool asksForAccessCommand(const common::CommandLine& line) {
    for (const char* command : kCommands) {
        if (line.has(command)) {
            return true;
        }
    }
    return line.has("role") || line.has("days");  // refused below, without their command
}

int runAccessCommand(const common::CommandLine& line, const std::string& productPath) {
    int asked = 0;
    for (const char* command : kCommands) {
        asked += line.has(command) ? 1 : 0;
    }
    const bool roleFits = line.has("role") == line.has("add-user");
    const bool daysFit = !line.has("days") || line.has("add-token");
    if (asked != 1 || !roleFits || !daysFit) {
        std::cerr << "consulta-precos-server: one access command at a time; --role goes with --add-user (and "
                     "it needs one), --days with --add-token\n"
                     "Try 'consulta-precos-server --help' for more information.\n";
        return common::kBadCommandLineStatus;
    }
    const access::AccessFile file = access::AccessFile::besideProductFile(productPath);
    try {
        return carryOut(line, file);
    } catch (const std::exception& error) {
        std::cerr << "consulta-precos-server: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace consulta::server

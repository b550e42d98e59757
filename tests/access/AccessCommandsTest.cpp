// The server's access commands as an admin runs them: the real program, a password on standard
// input, what it prints on each stream and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "access/AccessFile.h"
#include "access/ApiToken.h"
#include "tests/catalogue/ScratchFolderTest.h"

namespace fs = std::filesystem;
using namespace consulta::access;

namespace {

struct ServerRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AccessCommandsTest : public consulta::testing::ScratchFolderTest {
protected:
    // The server with `--data` and `arguments`, `input` as its standard input (a file, not a terminal).
    ServerRun run(const std::vector<std::string>& arguments, const std::string& input = "") const {
        std::ofstream(dir_ + "/in") << input;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(::open((dir_ + "/in").c_str(), O_RDONLY), STDIN_FILENO);
            ::dup2(::open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
            ::dup2(::open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
            std::vector<std::string> all = {SERVER, "--data", dir_};
            all.insert(all.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            argv.reserve(all.size() + 1);
            for (std::string& argument : all) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(SERVER, argv.data());
            ::_exit(127);
        }
        ServerRun result;
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
        result.out = slurp(dir_ + "/out");
        result.err = slurp(dir_ + "/err");
        return result;
    }

    AccessList list() const { return AccessFile::besideProductFile(dir_ + "/DBProdutos.xml").read(); }
};

}  // namespace

TEST_F(AccessCommandsTest, UsersAreMadeListedGivenANewPasswordAndRemoved) {
    ServerRun made = run({"--add-user", "ana", "--role", "gerente"}, "segredo-da-ana\n");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err, "Usuário ana (gerente) criado.\n");
    ASSERT_EQ(run({"--add-user", "bruno", "--role=operador"}, "senha-do-bruno").status, 0);
    EXPECT_TRUE(list().signIn("ana", "segredo-da-ana").has_value());
    EXPECT_TRUE(list().signIn("bruno", "senha-do-bruno").has_value());
    EXPECT_EQ(slurp(dir_ + "/acesso.conf").find("segredo-da-ana"), std::string::npos);  // only its hash

    const ServerRun listed = run({"--list-users"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "ana\tgerente\nbruno\toperador\n");

    const std::int64_t before = list().user("ana")->passwordChangedAt;
    ASSERT_EQ(run({"--set-password", "ana"}, "outro-segredo\n").status, 0);
    EXPECT_FALSE(list().signIn("ana", "segredo-da-ana").has_value());
    EXPECT_TRUE(list().signIn("ana", "outro-segredo").has_value());
    EXPECT_GE(list().user("ana")->passwordChangedAt, before);

    ASSERT_EQ(run({"--remove-user", "bruno"}).status, 0);
    EXPECT_EQ(run({"--list-users"}).out, "ana\tgerente\n");
}

TEST_F(AccessCommandsTest, ATokenIsPrintedOnceAloneAndKeptOnlyAsItsDigest) {
    const ServerRun made = run({"--add-token", "erp"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(made.out.size(), 4u + 64u + 1u) << made.out;
    const std::string token = made.out.substr(0, made.out.size() - 1);
    EXPECT_EQ(slurp(dir_ + "/acesso.conf").find(token), std::string::npos);
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    ASSERT_NE(list().tokenFor(token, today), nullptr);
    EXPECT_EQ(list().tokenFor(token, today)->name, "erp");

    const ServerRun month = run({"--add-token", "balanca", "--days", "30"});
    ASSERT_EQ(month.status, 0) << month.err;
    EXPECT_NE(run({"--list-tokens"}).out.find("balanca\tat"), std::string::npos);

    ASSERT_EQ(run({"--remove-token", "erp"}).status, 0);
    EXPECT_EQ(list().tokenFor(token, today), nullptr);
}

TEST_F(AccessCommandsTest, WhatCannotBeDoneIsRefusedWithItsReasonAndNothingChanges) {
    ASSERT_EQ(run({"--add-user", "ana", "--role", "gerente"}, "segredo-da-ana\n").status, 0);
    const std::string before = slurp(dir_ + "/acesso.conf");
    const struct {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string firstLine;
    } cases[] = {
        {{"--add-user", "ana", "--role", "operador"},
         "outra-senha\n",
         1,
         "consulta-precos-server: o usuário 'ana' já existe"},
        {{"--add-user", "bia", "--role", "operador"},
         "curta\n",
         1,
         "consulta-precos-server: a senha precisa de ao menos 8 caracteres"},
        {{"--add-user", "bia", "--role", "operador"},
         "",
         1,
         "consulta-precos-server: nenhuma senha na entrada"},
        {{"--add-user", "bia", "--role", "dono"},
         "segredo-da-bia\n",
         1,
         "consulta-precos-server: --role quer gerente ou operador"},
        {{"--add-user", "bia maria", "--role", "operador"},
         "segredo-da-bia\n",
         1,
         "consulta-precos-server: o nome 'bia maria' não serve: de 1 a 32 letras sem acento, algarismos, "
         "'.', '_' ou "
         "'-'"},
        {{"--remove-user", "bia"}, "", 1, "consulta-precos-server: não há usuário 'bia'"},
        {{"--set-password", "bia"}, "segredo-da-bia\n", 1, "consulta-precos-server: não há usuário 'bia'"},
        {{"--remove-token", "erp"}, "", 1, "consulta-precos-server: não há token 'erp'"},
        {{"--add-token", "erp", "--days", "0"},
         "",
         1,
         "consulta-precos-server: --days quer um número de 1 a 3650, não '0'"},
        {{"--add-user", "bia"}, "segredo-da-bia\n", 64, ""},
        {{"--role", "gerente"}, "", 64, ""},
        {{"--list-users", "--list-tokens"}, "", 64, ""},
        {{"--add-token", "erp", "--role", "gerente"}, "", 64, ""},
        {{"--add-user"}, "", 64, "consulta-precos-server: --add-user needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ServerRun refused = run(c.arguments, c.input);
        EXPECT_EQ(refused.status, c.status) << refused.err;
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
                  c.firstLine.empty() ? refused.err.substr(0, refused.err.find('\n')) : c.firstLine);
        EXPECT_NE(refused.err, "");
        EXPECT_EQ(slurp(dir_ + "/acesso.conf"), before);
    }
}

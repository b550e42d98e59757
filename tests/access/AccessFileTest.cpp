// The access file on disk: its mode, changes under the lock, and a running program taking them up.
#include "access/AccessFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/catalogue/ScratchFolderTest.h"

namespace fs = std::filesystem;
using namespace consulta::access;

namespace {

class AccessFileTest : public consulta::testing::ScratchFolderTest {
protected:
    AccessFile file() const { return AccessFile::besideProductFile(dir_ + "/DBProdutos.xml"); }
};

User someone(const std::string& name) {
    return {name, Role::Operator, "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA", 1};
}

}  // namespace

TEST_F(AccessFileTest, NoFileIsAnEmptyListAndTheFirstChangeMakesItForTheGroupAlone) {
    EXPECT_TRUE(file().read().users().empty());
    const mode_t old = ::umask(077);  // the group loses nothing to a strict umask
    file().update([](AccessList& list) { list.addUser(someone("ana")); });
    ::umask(old);
    struct stat status {};
    ASSERT_EQ(::stat((dir_ + "/acesso.conf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    ASSERT_NE(file().read().user("ana"), nullptr);

    // Kept on later changes too.
    ASSERT_EQ(::chmod((dir_ + "/acesso.conf").c_str(), 0640), 0);
    file().update([](AccessList& list) { list.addUser(someone("bruno")); });
    ASSERT_EQ(::stat((dir_ + "/acesso.conf").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(AccessFileTest, AChangeThatThrowsLeavesTheFileAsItWas) {
    file().update([](AccessList& list) { list.addUser(someone("ana")); });
    const std::string before = file().read().text();
    EXPECT_THROW(file().update([](AccessList& list) {
        list.addUser(someone("bruno"));
        list.addUser(someone("ana"));
    }),
                 AccessError);
    EXPECT_EQ(file().read().text(), before);
}

TEST_F(AccessFileTest, ChangesMadeAtOnceByTwoProcessesAllCount) {
    constexpr int kEach = 15;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        if (children[child] == 0) {
            for (int i = 0; i < kEach; ++i) {
                file().update([&](AccessList& list) {
                    list.addUser(someone("u" + std::to_string(child) + "-" + std::to_string(i)));
                });
            }
            ::_exit(0);
        }
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(file().read().users().size(), 2u * kEach);
}

TEST_F(AccessFileTest, ARunningProgramTakesUpEachChangeAndKeepsTheLastGoodListOverADamagedFile) {
    AccessFile running = file();
    EXPECT_TRUE(running.current().users().empty());
    file().update([](AccessList& list) { list.addUser(someone("ana")); });
    EXPECT_NE(running.current().user("ana"), nullptr);

    std::ofstream(dir_ + "/acesso.conf", std::ios::app) << "lixo\n";
    std::string problem;
    EXPECT_NE(running.current(&problem).user("ana"), nullptr);
    EXPECT_EQ(problem, dir_ + "/acesso.conf:4: linha que não é de usuário nem de token");

    fs::remove(dir_ + "/acesso.conf");
    EXPECT_EQ(running.current().user("ana"), nullptr);  // removed: nobody may sign in
}

TEST_F(AccessFileTest, ALinkInPlaceOfTheFileIsNotRead) {
    std::ofstream(dir_ + "/elsewhere") << "usuario\tana\tgerente\th\t1\n";
    fs::create_symlink(dir_ + "/elsewhere", dir_ + "/acesso.conf");
    EXPECT_THROW(file().read(), std::exception);
}

// How a save treats what it finds on disk: symbolic and hard links, owner, group and mode, its
// temporary files and those that an interrupted save left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "catalogue/AtomicFileWriter.h"
#include "catalogue/ProductFile.h"
#include "catalogue/XmlPacketWriter.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/catalogue/ProductFileFixture.h"
#include "tests/support/ErrorMessage.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace fs = std::filesystem;

namespace {

class ProductFileSaveTest : public ProductFileTest {
protected:
    void SetUp() override {
        ProductFileTest::SetUp();
        old_ = xmlpacket::write(ProductData{});
        new_ = xmlpacket::write(samples::everyRule());
    }
    // A program folder and a data folder beside it.
    void makeFolders() const {
        fs::create_directory(dir_ + "/bin");
        fs::create_directory(dir_ + "/dados");
    }
    static struct stat statOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st;
    }
    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string old_;
    std::string new_;
};

// bin/DBProdutos.xml is a link into a data folder: the changes reach the link's final target,
// through a chain of links and a relative one, and the links stay links.
TEST_F(ProductFileSaveTest, SymbolicLinksAreFollowedToTheirTarget) {
    makeFolders();
    const std::string target = dir_ + "/dados/DBProdutos.xml";
    const std::string link = dir_ + "/bin/DBProdutos.xml";
    write(target, old_);
    fs::create_symlink(target, dir_ + "/bin/atalho.xml");
    fs::create_symlink("atalho.xml", link);
    ProductFile file(link);
    EXPECT_EQ(file.load({}), ProductData{});
    file.save(samples::everyRule());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "atalho.xml");
    EXPECT_EQ(samples::readFile(target), new_);
    EXPECT_EQ(entriesOf(dir_ + "/bin"), (std::set<std::string>{"DBProdutos.xml", "atalho.xml"}));
    EXPECT_EQ(entriesOf(dir_ + "/dados"), std::set<std::string>{"DBProdutos.xml"});

    // A link whose target does not exist yet: the first save creates the target.
    fs::remove(target);
    ProductFile(link).save(samples::everyRule());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(samples::readFile(target), new_);
}

TEST_F(ProductFileSaveTest, ALinkLoopIsNamed) {
    makeFolders();
    const std::string link = dir_ + "/bin/DBProdutos.xml";
    fs::create_symlink("outro.xml", link);
    fs::create_symlink("DBProdutos.xml", dir_ + "/bin/outro.xml");
    EXPECT_EQ(errorMessage([&] { ProductFile(link).save({}); }),
              "Cannot create file \"" + link + "\". Too many levels of symbolic links");
    EXPECT_EQ(entriesOf(dir_ + "/bin"), (std::set<std::string>{"DBProdutos.xml", "outro.xml"}));
}

// A rename would leave the other name with the old table: every name gets the changes.
TEST_F(ProductFileSaveTest, AHardLinkedFileGetsTheChangesUnderEveryName) {
    makeFolders();
    const std::string data = dir_ + "/dados/DBProdutos.xml";
    const std::string program = dir_ + "/bin/DBProdutos.xml";
    write(data, old_ + old_);  // longer than the new content, so the rest must go
    fs::create_hard_link(data, program);
    const ino_t inode = statOf(data).st_ino;
    ProductFile(program).save(samples::everyRule());
    EXPECT_EQ(samples::readFile(program), new_);
    EXPECT_EQ(samples::readFile(data), new_);
    EXPECT_EQ(statOf(program).st_ino, inode);
    EXPECT_EQ(statOf(program).st_nlink, 2u);
    EXPECT_EQ(entriesOf(dir_ + "/bin"), std::set<std::string>{"DBProdutos.xml"});
    EXPECT_EQ(entriesOf(dir_ + "/dados"), std::set<std::string>{"DBProdutos.xml"});
}

// The replaced file keeps its mode, special bits included, and its owner and group where the
// system lets the saving user give them (root here: any owner; others: only their own).
TEST_F(ProductFileSaveTest, OwnerGroupAndModeAreKept) {
    write(path_, old_);
    const bool root = ::geteuid() == 0;
    const uid_t owner = root ? 1234 : ::geteuid();
    const gid_t group = root ? 5678 : ::getegid();
    ASSERT_EQ(::chown(path_.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(path_.c_str(), 02640), 0);
    ProductFile(path_).save(samples::everyRule());
    const struct stat st = statOf(path_);
    EXPECT_EQ(samples::readFile(path_), new_);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
}

// A save killed part-way (here by the file size limit's signal) leaves the old file as it was
// and one temporary file whose name says whose it is; the next save removes it.
TEST_F(ProductFileSaveTest, AKilledSaveLeavesOnlyATemporaryOfOursThatTheNextSaveRemoves) {
    write(path_, old_);
    ProductData big;
    for (int i = 0; i < 5000; ++i) {
        big.append({4, "7891234567895", "PRODUTO DE TESTE", 12.5});
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit limit {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ProductFile(path_).save(big);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(samples::readFile(path_), old_);
    std::set<std::string> left = directoryEntries();
    left.erase("DBProdutos.xml");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(hasShape(*left.begin(), "DBProdutos.xml.saving-??????")) << *left.begin();

    ProductFile(path_).save(samples::everyRule());
    EXPECT_EQ(samples::readFile(path_), new_);
    EXPECT_EQ(directoryEntries(), std::set<std::string>{"DBProdutos.xml"});
}

// Only stale temporary files of ours go: not those of a save at work in another process, not
// files of other names, nor directories or links of our name pattern.
TEST_F(ProductFileSaveTest, OnlyStaleTemporariesOfOursAreRemoved) {
    write(path_, old_);
    const std::set<std::string> others = {"DBProdutos.xml.backup",        "DBProdutos.xml.Ab12Cd",
                                          "DBProdutos.xml.saving-Ab12C",  "DBProdutos.xml.saving-Ab12Cde",
                                          "DBProdutos.xml.saving-Ab_2Cd", "Outro.xml.saving-Ab12Cd",
                                          "DBProdutos.xml.saving-Pasta1", "DBProdutos.xml.saving-Atalho"};
    for (const std::string& name : others) {
        write(dir_ + "/" + name, "not ours");
    }
    fs::remove(dir_ + "/DBProdutos.xml.saving-Pasta1");
    fs::create_directory(dir_ + "/DBProdutos.xml.saving-Pasta1");
    fs::remove(dir_ + "/DBProdutos.xml.saving-Atalho");
    write(dir_ + "/alvo", "not ours");
    fs::create_symlink(dir_ + "/alvo", dir_ + "/DBProdutos.xml.saving-Atalho");
    write(dir_ + "/DBProdutos.xml.saving-Velho1", "left by a killed save");
    write(dir_ + "/DBProdutos.xml.saving-Velho2", "left by a killed save");
    write(dir_ + "/DBProdutos.xml.saving-EmUso1", "another save at work");
    std::set<std::string> kept = others;
    kept.insert({"DBProdutos.xml", "DBProdutos.xml.saving-EmUso1", "alvo"});
    {
        LockingChild busy(dir_ + "/DBProdutos.xml.saving-EmUso1", LockMode::Exclusive, LockKind::WholeFile);
        ProductFile(path_).save(samples::everyRule());
        EXPECT_EQ(directoryEntries(), kept);
    }
    EXPECT_EQ(samples::readFile(dir_ + "/alvo"), "not ours");

    // At start-up as well, once the other save is over.
    write(dir_ + "/DBProdutos.xml.saving-Velho3", "left by a killed save");
    AtomicFileWriter::recover(path_);
    kept.erase("DBProdutos.xml.saving-EmUso1");
    EXPECT_EQ(directoryEntries(), kept);
    EXPECT_EQ(samples::readFile(path_), new_);
}

// The copy into a hard-linked file was cut short: the complete new content waits beside it,
// and the next start finishes the copy.
TEST_F(ProductFileSaveTest, AnInterruptedCopyIntoAHardLinkedFileIsFinishedAtTheNextStart) {
    makeFolders();
    const std::string data = dir_ + "/dados/DBProdutos.xml";
    const std::string program = dir_ + "/bin/DBProdutos.xml";
    write(data, new_.substr(0, new_.size() / 2));
    fs::create_hard_link(data, program);
    write(program + ".saved", new_);
    AtomicFileWriter::recover(program);
    EXPECT_EQ(samples::readFile(data), new_);
    EXPECT_EQ(statOf(data).st_ino, statOf(program).st_ino);
    EXPECT_EQ(entriesOf(dir_ + "/bin"), std::set<std::string>{"DBProdutos.xml"});
    EXPECT_EQ(ProductFile(program).load({}), samples::everyRule());

    // Nothing to finish: nothing changes.
    AtomicFileWriter::recover(program);
    EXPECT_EQ(samples::readFile(data), new_);
}

}  // namespace

// The import folder's files: which one is complete and next, and where it goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "catalogue/csv/ListFolder.h"
#include "tests/catalogue/PacketSamples.h"
#include "tests/catalogue/ScratchFolderTest.h"

using namespace consulta::catalogue::csv;
using namespace consulta::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Drives a ListFolder over a real folder but with invented times: the tests pass t0_ plus an
// offset to nextComplete(), so settling is checked without waiting for it. A file is put in place
// by writing or by renaming, and the two ways settle at different speeds. The first look at a file
// only notes it; a later look offers it once it has stayed unchanged long enough, and a move then
// takes it out of the folder. Each test starts from a folder that prepare() has accepted.
class ListFolderTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        // The base goes first, as the folder built next lies under its dir_. A failed ASSERT here
        // keeps the test body from running.
        ScratchFolderTest::SetUp();
        folder_ = std::make_unique<ListFolder>(dir_ + "/importar");
        ASSERT_EQ(folder_->prepare(), "");
    }

    // Written in place: its status time is its last write's.
    void writeInPlace(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/importar/" + name, std::ios::binary) << text;
    }
    // Written beside and renamed in, as an exporter hands a file over.
    void renameIn(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
        ::usleep(20000);  // the status time must move past the write's
        // On the usual Linux file systems a rename moves the status time on and leaves the write
        // time alone; that gap is what tells this file from one written in place.
        fs::rename(dir_ + "/" + name, dir_ + "/importar/" + name);
    }

    std::unique_ptr<ListFolder> folder_;
    ListFolder::Clock::time_point t0_ = ListFolder::Clock::now();
};

TEST_F(ListFolderTest, OnlyListFilesInNameOrderOnceTheyHaveSettled) {
    // The capital extension counts as a list file. The dot file, the text file, the folder and the
    // link must not be offered, though two of them sort among the others.
    writeInPlace("b.CSV", "x");
    writeInPlace("a.csv", "x");
    writeInPlace(".hidden.csv", "x");
    writeInPlace("notes.txt", "x");
    fs::create_directory(dir_ + "/importar/dir.csv");
    fs::create_symlink(dir_ + "/importar/a.csv", dir_ + "/importar/link.csv");
    EXPECT_EQ(folder_->nextComplete(t0_), std::nullopt);  // first sight
    EXPECT_TRUE(folder_->isSettling());
    // The wait is 2 s from the first look, bound included: 1.9 s is too soon, 2 s is enough.
    EXPECT_EQ(folder_->nextComplete(t0_ + 1900ms), std::nullopt);
    EXPECT_EQ(folder_->nextComplete(t0_ + 2s), "a.csv");
    ASSERT_TRUE(folder_->moveApplied("a.csv", 0, "").error.empty());
    // Both files were first seen at t0_, so b.CSV has settled too and needs no wait of its own.
    EXPECT_EQ(folder_->nextComplete(t0_ + 2s), "b.CSV");
}

TEST_F(ListFolderTest, AFileStillBeingWrittenWaitsForItsLastChange) {
    writeInPlace("produtos.csv", "BarCode");
    EXPECT_EQ(folder_->nextComplete(t0_), std::nullopt);
    std::ofstream(dir_ + "/importar/produtos.csv", std::ios::app) << ";Produto";
    // The change is noticed at 1.5 s and the 2 s start over: at 3.0 s only 1.5 s have passed, at
    // 3.5 s the full 2 s.
    EXPECT_EQ(folder_->nextComplete(t0_ + 1500ms), std::nullopt);  // changed: settles anew
    EXPECT_EQ(folder_->nextComplete(t0_ + 3000ms), std::nullopt);
    EXPECT_EQ(folder_->nextComplete(t0_ + 3500ms), "produtos.csv");
}

TEST_F(ListFolderTest, AFileRenamedInIsTakenAtTheSecondLook) {
    renameIn("produtos.csv", "BarCode;Produto;Preco\n");
    EXPECT_EQ(folder_->nextComplete(t0_), std::nullopt);
    EXPECT_EQ(folder_->nextComplete(t0_ + ListFolder::kRenamedSettleTime), "produtos.csv");
}

TEST_F(ListFolderTest, MovesNeverReplaceAndReportsGoBeside) {
    const std::time_t when = 1798000000;  // a fixed time, read in local time as the names are
    std::tm local{};
    ::localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // Both rounds use the same name and second, so the second file must take the suffix -2. Its
    // report takes the same suffix, which keeps the pair together.
    for (const char* expected : {"", "-2"}) {
        renameIn("produtos.csv", "x");
        const ListFolder::Moved moved = folder_->moveRefused("produtos.csv", when, "linha 3: ...\n");
        EXPECT_EQ(moved.error, "");
        EXPECT_EQ(moved.relativePath, std::string("recusados/") + stamp + expected + "-produtos.csv");
        EXPECT_EQ(moved.reportPath, std::string("recusados/") + stamp + expected + "-produtos.txt");
        EXPECT_EQ(samples::readFile(dir_ + "/importar/" + moved.reportPath), "linha 3: ...\n");
    }
    EXPECT_FALSE(fs::exists(dir_ + "/importar/produtos.csv"));
}

// Once a file cannot be moved it is not offered again, until it changes.
TEST_F(ListFolderTest, AFileThatCannotBeMovedIsSetAside) {
    writeInPlace("produtos.csv", "x");
    ASSERT_EQ(folder_->nextComplete(t0_), std::nullopt);
    ASSERT_EQ(folder_->nextComplete(t0_ + 2s), "produtos.csv");
    // Without its target folder the move fails, while the file itself stays where it was.
    fs::remove(dir_ + "/importar/processados");
    const ListFolder::Moved moved = folder_->moveApplied("produtos.csv", 0, "");
    EXPECT_EQ(moved.error, "Cannot move file \"" + dir_ +
                               "/importar/produtos.csv\" to \"processados/\". No such file or directory");
    EXPECT_EQ(moved.relativePath, "");
    EXPECT_EQ(folder_->nextComplete(t0_ + 10s), std::nullopt);
    // A file set aside does not count as settling, although it is still in the folder.
    EXPECT_FALSE(folder_->isSettling());
    std::ofstream(dir_ + "/importar/produtos.csv", std::ios::app) << "y";
    // The append makes it a changed file: noticed at 11 s, offered 2 s later at 13 s.
    EXPECT_EQ(folder_->nextComplete(t0_ + 11s), std::nullopt);
    EXPECT_EQ(folder_->nextComplete(t0_ + 13s), "produtos.csv");
}

TEST_F(ListFolderTest, PrepareSaysWhyItCannot) {
    // A plain file stands where a parent folder is needed, so the folder cannot be created.
    std::ofstream(dir_ + "/file") << "x";
    EXPECT_EQ(ListFolder(dir_ + "/file/importar").prepare(),
              "Cannot create folder \"" + dir_ + "/file/importar\". Not a directory");
    EXPECT_EQ(ListFolder::besideProductFile("/srv/loja/DBProdutos.xml"), "/srv/loja/importar");
}

}  // namespace

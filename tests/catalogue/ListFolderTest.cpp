// The import folder's files: which one is complete and next, and where it goes.
#include <fcntl.h>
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

    // The name offered next, "!" after it when its last line has no line end.
    std::optional<std::string> next(ListFolder::Clock::duration after) {
        const std::optional<ListFolder::Next> offered = folder_->nextComplete(t0_ + after);
        if (!offered) {
            return std::nullopt;
        }
        return offered->name + (offered->unended ? "!" : "");
    }

    std::unique_ptr<ListFolder> folder_;
    ListFolder::Clock::time_point t0_ = ListFolder::Clock::now();
};

TEST_F(ListFolderTest, OnlyListFilesInNameOrderOnceTheyHaveSettled) {
    writeInPlace("b.CSV", "x\n");
    writeInPlace("a.csv", "x\n");
    writeInPlace(".hidden.csv", "x\n");
    writeInPlace("notes.txt", "x\n");
    fs::create_directory(dir_ + "/importar/dir.csv");
    fs::create_symlink(dir_ + "/importar/a.csv", dir_ + "/importar/link.csv");
    ASSERT_EQ(::mkfifo((dir_ + "/importar/pipe.csv").c_str(), 0600), 0);
    EXPECT_EQ(next(0s), std::nullopt);  // first sight
    EXPECT_TRUE(folder_->isSettling());
    EXPECT_EQ(next(1900ms), std::nullopt);
    EXPECT_EQ(next(2s), "a.csv");
    ASSERT_TRUE(folder_->moveApplied("a.csv", 0, "").error.empty());
    EXPECT_EQ(next(2s), "b.CSV");
    ASSERT_TRUE(folder_->moveApplied("b.CSV", 0, "").error.empty());
    // Neither a link nor a pipe is a list: offered at once, for the reader to refuse.
    EXPECT_EQ(next(2s), "link.csv");
    ASSERT_TRUE(folder_->moveRefused("link.csv", 0, "").error.empty());
    EXPECT_EQ(next(2s), "pipe.csv");
    ASSERT_TRUE(folder_->moveRefused("pipe.csv", 0, "").error.empty());
    EXPECT_EQ(next(4s), std::nullopt);
}

TEST_F(ListFolderTest, AFileStillBeingWrittenWaitsForItsLastChange) {
    writeInPlace("produtos.csv", "BarCode");
    EXPECT_EQ(next(0s), std::nullopt);
    std::ofstream(dir_ + "/importar/produtos.csv", std::ios::app) << ";Produto\n";
    EXPECT_EQ(next(1500ms), std::nullopt);  // changed: settles anew
    EXPECT_EQ(next(3000ms), std::nullopt);
    EXPECT_EQ(next(3500ms), "produtos.csv");
}

// A writer that pauses longer than the settle time, the file still open: on a line boundary
// it would pass for a whole (shorter) list, mid-line for a list cut short.
TEST_F(ListFolderTest, AWriterThatPausesIsWaitedForUntilItClosesTheFile) {
    for (const std::string piece :
         {"BarCode;Produto;Preco\n789;CAFE;1,00\n", "BarCode;Produto;Preco\n789;CA"}) {
        SCOPED_TRACE(piece);
        const std::string path = dir_ + "/importar/produtos.csv";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        EXPECT_EQ(next(0s), std::nullopt);
        EXPECT_EQ(next(ListFolder::kSettleTime * 5), std::nullopt);  // the writer still has it open
        const std::string rest = "FE;1,00\n";
        const bool midLine = piece.back() != '\n';
        if (midLine) {
            ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
        }
        ASSERT_EQ(::close(fd), 0);
        // Closed after a pause longer than the settle time it is complete at once; the rest
        // written before the close settles anew.
        EXPECT_EQ(next(ListFolder::kSettleTime * 5),
                  midLine ? std::nullopt : std::optional<std::string>("produtos.csv"));
        EXPECT_EQ(next(ListFolder::kSettleTime * 6), "produtos.csv");
        ASSERT_TRUE(folder_->moveApplied("produtos.csv", 0, "").error.empty());
        t0_ = ListFolder::Clock::now();
    }
}

// Closed, settled, but without its last line end: taken only to be refused, and only later.
TEST_F(ListFolderTest, AListWithoutItsLastLineEndIsNotComplete) {
    writeInPlace("produtos.csv", "BarCode;Produto;Preco\n789;CAFE;1,0");
    EXPECT_EQ(next(0s), std::nullopt);
    EXPECT_EQ(next(ListFolder::kSettleTime), std::nullopt);
    EXPECT_EQ(next(ListFolder::kUnendedWait - 1ms), std::nullopt);
    EXPECT_EQ(next(ListFolder::kUnendedWait), "produtos.csv!");
}

// A folder removed and made again is no longer watched: the time alone says, as over a share.
TEST_F(ListFolderTest, WithoutItsWatchAFileWaitsTheShareSettleTime) {
    ListFolder folder(dir_ + "/outra", 5s);
    ASSERT_EQ(folder.prepare(), "");
    ASSERT_GE(folder.watchDescriptor(), 0);
    fs::remove_all(dir_ + "/outra");
    fs::create_directory(dir_ + "/outra");
    std::ofstream(dir_ + "/outra/produtos.csv") << "BarCode;Produto;Preco\n";
    EXPECT_EQ(folder.nextComplete(t0_), std::nullopt);
    EXPECT_EQ(folder.nextComplete(t0_ + ListFolder::kSettleTime), std::nullopt);
    const std::optional<ListFolder::Next> next = folder.nextComplete(t0_ + 5s);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->name, "produtos.csv");
}

TEST_F(ListFolderTest, AFileRenamedInIsTakenAtTheSecondLook) {
    renameIn("produtos.csv", "BarCode;Produto;Preco\n");
    EXPECT_EQ(next(0s), std::nullopt);
    EXPECT_EQ(next(ListFolder::kRenamedSettleTime), "produtos.csv");
}

// A later name waits while an earlier one settles, however soon it is ready itself.
TEST_F(ListFolderTest, ListsAreTakenInNameOrderEvenWhenALaterOneIsReadyFirst) {
    writeInPlace("alteracoes-1-a.csv", "BarCode;Produto;Preco\n");
    EXPECT_EQ(next(0s), std::nullopt);
    renameIn("alteracoes-1-b.csv", "BarCode;Produto;Preco\n");
    EXPECT_EQ(next(ListFolder::kRenamedSettleTime), std::nullopt);
    EXPECT_EQ(next(ListFolder::kRenamedSettleTime * 2), std::nullopt);
    EXPECT_EQ(next(ListFolder::kSettleTime), "alteracoes-1-a.csv");
    ASSERT_TRUE(folder_->moveApplied("alteracoes-1-a.csv", 0, "").error.empty());
    EXPECT_EQ(next(ListFolder::kSettleTime), "alteracoes-1-b.csv");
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
    writeInPlace("produtos.csv", "x\n");
    ASSERT_EQ(next(0s), std::nullopt);
    ASSERT_EQ(next(2s), "produtos.csv");
    fs::remove(dir_ + "/importar/processados");
    const ListFolder::Moved moved = folder_->moveApplied("produtos.csv", 0, "");
    EXPECT_EQ(moved.error, "Cannot move file \"" + dir_ +
                               "/importar/produtos.csv\" to \"processados/\". No such file or directory");
    EXPECT_EQ(moved.relativePath, "");
    EXPECT_EQ(next(10s), std::nullopt);
    EXPECT_FALSE(folder_->isSettling());
    std::ofstream(dir_ + "/importar/produtos.csv", std::ios::app) << "y\n";
    EXPECT_EQ(next(11s), std::nullopt);
    EXPECT_EQ(next(13s), "produtos.csv");
}

// The report of a name as long as the system takes keeps its place beside the file: both
// names are shortened, the time before them and their endings kept.
TEST_F(ListFolderTest, ALongNameIsShortenedToMoveWithItsReport) {
    // 255 bytes, an "é" where the time before it makes the cut.
    const std::string name = std::string(234, 'a') + "\xC3\xA9" + std::string(15, 'b') + ".csv";
    ASSERT_EQ(name.size(), 255u);
    renameIn(name, "x\n");
    const ListFolder::Moved moved = folder_->moveRefused(name, 0, "relatório\n");
    ASSERT_EQ(moved.error, "");
    const std::string movedName = moved.relativePath.substr(std::string("recusados/").size());
    const std::string reportName = moved.reportPath.substr(std::string("recusados/").size());
    EXPECT_EQ(movedName.size(), 254u);  // the "é" is not cut in two
    EXPECT_TRUE(movedName.ends_with("aaa.csv")) << movedName;
    EXPECT_EQ(reportName, movedName.substr(0, movedName.size() - 4) + ".txt");
    EXPECT_EQ(samples::readFile(dir_ + "/importar/" + moved.reportPath), "relatório\n");
}

// The folders and reports are the group's to write when the umask lets it (two programs, two
// users of one group share the data folder).
TEST_F(ListFolderTest, FoldersAndReportsTakeTheirModeFromTheUmask) {
    const mode_t before = ::umask(0002);
    ListFolder shared(dir_ + "/compartilhada");
    const std::string error = shared.prepare();
    std::ofstream(dir_ + "/compartilhada/produtos.csv") << "x\n";
    const ListFolder::Moved moved = shared.moveRefused("produtos.csv", 0, "linha 1\n");
    ::umask(before);
    ASSERT_EQ(error, "");
    ASSERT_EQ(moved.error, "");
    for (const auto& [path, mode] : {std::pair{std::string("/compartilhada"), 0775},
                                     {"/compartilhada/processados", 0775},
                                     {"/compartilhada/recusados", 0775},
                                     {"/compartilhada/" + moved.reportPath, 0664}}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir_ + path).c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode)) << path;
    }
}

TEST_F(ListFolderTest, PrepareSaysWhyItCannot) {
    // A plain file stands where a parent folder is needed, so the folder cannot be created.
    std::ofstream(dir_ + "/file") << "x";
    EXPECT_EQ(ListFolder(dir_ + "/file/importar").prepare(),
              "Cannot create folder \"" + dir_ + "/file/importar\". Not a directory");
    EXPECT_EQ(ListFolder::besideProductFile("/srv/loja/DBProdutos.xml"), "/srv/loja/importar");
}

}  // namespace

// The record's folder on a real disk: what the writer does when the folder is renamed,
// removed, replaced, unmounted or full under it, the modes of what it makes, and two users of
// one group writing one record.
#include "audit/FolderSink.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "audit/AuditLine.h"
#include "audit/AuditTime.h"
#include "audit/AuditWriter.h"
#include "tests/audit/AuditLines.h"
#include "tests/audit/MemorySink.h"

using namespace consulta::audit;
namespace common = consulta::common;
using namespace consulta::testing;
namespace fs = std::filesystem;

namespace {

const std::string kDayFile = "2026-12-21.csv";

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t openingsIn(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(auditline::kByteOrderMark); at != std::string::npos;
         at = text.find(auditline::kByteOrderMark, at + 1)) {
        ++count;
    }
    return count;
}

// A folder of its own under the temporary folder, gone with the test.
class AuditFolderTest : public ::testing::Test {
protected:
    AuditFolderTest() {
        std::string pattern = (fs::temp_directory_path() / "record-folder-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        folder = base / "registro";
    }
    ~AuditFolderTest() override {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    fs::path base;
    fs::path folder;
};

void appendAnswer(AuditWriter& writer, int minute, const std::string& barcode) {
    const common::LocalTime at = brasilia(21, 10, minute, 0);
    writer.append(audittime::localDay(at), answerLineAt(at, barcode));
}

std::vector<AuditNotice::Kind> kindsOf(const std::vector<AuditNotice>& notices) {
    std::vector<AuditNotice::Kind> kinds;
    kinds.reserve(notices.size());
    for (const AuditNotice& notice : notices) {
        kinds.push_back(notice.kind);
    }
    return kinds;
}

// A line is written, the folder is disturbed, another is written, the run ends.
TEST_F(AuditFolderTest, TheRecordFollowsItsFolder) {
    using Kind = AuditNotice::Kind;
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> disturb;
        std::vector<Kind> notices;
        ReadBack atPath;  // the day file the path names at the end
        ReadBack moved;   // registro.old's, when the folder was moved there
        bool unwrittenAtEnd;
    };
    const Case cases[] = {
        {"renamed",
         [](const fs::path& f) { fs::rename(f, f.string() + ".old"); },
         {Kind::Reopened},
         {{"second"}, 0},
         {{"first"}, 0},
         false},
        {"removed",
         [](const fs::path& f) { fs::remove_all(f); },
         {Kind::Reopened},
         {{"second"}, 0},
         {},
         false},
        {"replaced by a file",
         [](const fs::path& f) {
             fs::remove_all(f);
             std::ofstream(f) << "x";
         },
         {Kind::Failed},
         {},
         {},
         true},
        {"its day file replaced by a folder",
         [](const fs::path& f) {
             fs::remove(f / kDayFile);
             fs::create_directory(f / kDayFile);
         },
         {Kind::Failed},
         {},
         {},
         true},
        {"its day file's last line cut by a power cut",
         [](const fs::path& f) {
             std::ofstream(f / kDayFile, std::ios::app) << "2026-12-21 10:00:30.000 -03:00;con";
         },
         {},
         {{"first", "second"}, 1},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::create_directories(base);
        FolderSink sink(folder.string());
        ManualLocalClock clock{brasilia(21, 10, 0, 0)};
        AuditWriter writer(sink, clock, WriterSettings{});
        appendAnswer(writer, 0, "first");
        writer.flush();
        c.disturb(folder);
        clock.set(brasilia(21, 10, 1, 0));
        appendAnswer(writer, 1, "second");
        writer.finish();

        EXPECT_EQ(kindsOf(writer.takeNotices()), c.notices);
        const fs::path atPath = folder / kDayFile;
        const std::string text = fs::is_regular_file(atPath) ? contentOf(atPath) : std::string();
        EXPECT_EQ(readBack(text), c.atPath);
        EXPECT_LE(openingsIn(text), 1u) << "a header written mid-file";
        const std::string moved = contentOf(folder.string() + ".old/" + kDayFile);
        EXPECT_EQ(readBack(moved), c.moved);
        EXPECT_LE(openingsIn(moved), 1u) << "a header written mid-file";
        EXPECT_EQ(writer.linesWritten() + writer.linesLost(), 2u);
        if (c.unwrittenAtEnd) {
            EXPECT_EQ(writer.linesLost(), 1u);
            EXPECT_NE(writer.unwrittenAtEnd().find("1 linha do registro foi perdida entre 10:01 e 10:01"),
                      std::string::npos)
                << writer.unwrittenAtEnd();
            EXPECT_NE(writer.unwrittenAtEnd().find(folder.string()), std::string::npos)
                << writer.unwrittenAtEnd();
        } else {
            EXPECT_EQ(writer.unwrittenAtEnd(), "");
        }
    }
}

TEST_F(AuditFolderTest, AFolderThatCannotBeMadeIsAFailureNamingIt) {
    FolderSink sink("/proc/no-such-record-folder/registro");
    const OpenedFile opened = sink.open(kDayFile);
    EXPECT_FALSE(opened.ok());
    EXPECT_NE(opened.error.find("/proc/no-such-record-folder/registro"), std::string::npos) << opened.error;
}

// The folder and the day file take their modes from the umask, as any file the user makes.
TEST_F(AuditFolderTest, ModesComeFromTheUmask) {
    struct Case {
        mode_t umask;
        mode_t folderMode;
        mode_t fileMode;
    };
    for (const Case& c : {Case{0002, 0775, 0664}, Case{0022, 0755, 0644}, Case{0077, 0700, 0600}}) {
        SCOPED_TRACE(c.umask);
        fs::remove_all(folder);
        const mode_t before = ::umask(c.umask);
        FolderSink sink(folder.string());
        const OpenedFile opened = sink.open(kDayFile);
        ::umask(before);
        ASSERT_TRUE(opened.ok()) << opened.error;
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.folderMode);
        ASSERT_EQ(::stat((folder / kDayFile).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.fileMode);
    }
}

// Runs `work` in a child as user `uid` of group `gid` under umask 0002; its exit status.
int asUser(uid_t uid, gid_t gid, const std::function<bool()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool became =
            ::setgroups(1, &gid) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
        ::umask(0002);
        ::_exit(!became ? 2 : work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Two users of the shop's group (the server's and the till's) write the same day file, as
// under the unit's UMask=0002. Ids that name nobody are enough: the kernel checks numbers.
TEST_F(AuditFolderTest, TwoUsersOfOneGroupWriteTheSameRecord) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as two users";
    }
    constexpr gid_t kShopGroup = 64990;
    ASSERT_EQ(::chmod(base.c_str(), 0777), 0);
    const auto writeAs = [&](uid_t uid, const std::string& barcode) {
        return asUser(uid, kShopGroup, [&] {
            FolderSink sink(folder.string());
            ManualLocalClock clock{brasilia(21, 10, 0, 0)};
            AuditWriter writer(sink, clock, WriterSettings{});
            appendAnswer(writer, 0, barcode);
            writer.finish();
            return writer.linesWritten() == 1 && writer.linesLost() == 0;
        });
    };
    EXPECT_EQ(writeAs(64991, "server"), 0);
    EXPECT_EQ(writeAs(64992, "till"), 0);
    EXPECT_EQ(readBack(contentOf(folder / kDayFile)), (ReadBack{{"server", "till"}, 0}))
        << contentOf(folder / kDayFile);
    struct stat status {};
    ASSERT_EQ(::stat((folder / kDayFile).c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, kShopGroup);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
}

// A small filesystem of the test's own, in a mount namespace of its own: full at the end of
// the run, then unmounted lazily under the writer.
class RecordMountTest : public AuditFolderTest {
protected:
    void SetUp() override {
        if (::unshare(CLONE_NEWNS) != 0) {
            GTEST_SKIP() << "cannot make a mount namespace here: " << std::strerror(errno);
        }
        // Nothing mounted here reaches the rest of the system.
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
        fs::create_directories(folder);
        ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        writer = std::make_unique<AuditWriter>(sink, clock, WriterSettings{});
    }
    void TearDown() override {
        writer.reset();
        ::umount2(folder.c_str(), MNT_DETACH);
    }

    FolderSink sink{folder.string()};
    ManualLocalClock clock{brasilia(21, 10, 0, 0)};
    std::unique_ptr<AuditWriter> writer;  // on the mount

    // Fills the filesystem of `at`: a file that takes what room is left.
    static void fill(const fs::path& at) {
        std::ofstream filler(at / "filler", std::ios::binary);
        constexpr std::streamsize kBlock = 4096;
        const std::string block(kBlock, 'x');
        for (int i = 0; i < 64 && filler.write(block.data(), kBlock); ++i) {
        }
    }
};

TEST_F(RecordMountTest, AFilesystemFullAtTheEndCountsItsLinesAndSaysSo) {
    appendAnswer(*writer, 0, "before");
    writer->flush();
    fill(folder);
    clock.set(brasilia(21, 10, 5, 0));
    std::uint64_t appended = 1;
    for (; appended < 200; ++appended) {
        appendAnswer(*writer, 5, "while full " + std::to_string(appended));
    }
    writer->finish();
    EXPECT_GT(writer->linesLost(), 0u);
    EXPECT_EQ(writer->linesWritten() + writer->linesLost(), appended);
    EXPECT_NE(writer->unwrittenAtEnd().find(std::to_string(writer->linesLost()) +
                                            " linhas do registro foram perdidas entre 10:05 e 10:05"),
              std::string::npos)
        << writer->unwrittenAtEnd();
    EXPECT_NE(writer->unwrittenAtEnd().find(std::strerror(ENOSPC)), std::string::npos)
        << writer->unwrittenAtEnd();
    // What was written is whole lines and at most one cut one.
    const ReadBack read = readBack(contentOf(folder / kDayFile));
    EXPECT_EQ(read.entries.size(), writer->linesWritten());
    EXPECT_LE(read.skipped, 1u) << contentOf(folder / kDayFile);
}

TEST_F(RecordMountTest, AFolderUnmountedUnderTheWriterIsMadeAgainOnWhatLiesBelow) {
    appendAnswer(*writer, 0, "on the mount");
    writer->flush();
    ASSERT_EQ(::umount2(folder.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    appendAnswer(*writer, 1, "below");
    writer->finish();
    EXPECT_EQ(kindsOf(writer->takeNotices()), std::vector<AuditNotice::Kind>{AuditNotice::Kind::Reopened});
    const std::string text = contentOf(folder / kDayFile);
    EXPECT_TRUE(text.starts_with(auditline::fileOpening()));
    EXPECT_EQ(readBack(text), (ReadBack{{"below"}, 0}));
    EXPECT_EQ(writer->linesLost(), 0u);
}

}  // namespace

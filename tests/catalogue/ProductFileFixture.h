// The product file's tests: a scratch folder holding DBProdutos.xml, and other programs that
// hold locks on it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/support/TextShape.h"

namespace consulta::testing {

class ProductFileTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        path_ = dir_ + "/DBProdutos.xml";
    }

    void writeFile(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::set<std::string> directoryEntries() const { return entriesOf(dir_); }
    static std::set<std::string> entriesOf(const std::string& dir) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::string path_;
};

// The two kinds of lock other programs take: POSIX record locks (fcntl) and whole-file locks
// (flock). They are independent on Linux, so a program that honours one ignores the other.
enum class LockKind { Record, WholeFile };
enum class LockMode { Shared, Exclusive };

inline bool takeLock(int fd, LockKind kind, LockMode mode) {
    if (kind == LockKind::WholeFile) {
        return ::flock(fd, (mode == LockMode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
    }
    struct flock lock {};
    lock.l_type = mode == LockMode::Shared ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// A forked process that holds a lock on `path` until the parent closes the pipe; answers once
// the lock is held.
class LockingChild {
public:
    LockingChild(const std::string& path, LockMode mode, LockKind kind = LockKind::Record) {
        int ready[2];
        int release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            int fd = ::open(path.c_str(), mode == LockMode::Exclusive ? O_RDWR : O_RDONLY);
            char ok = (fd >= 0 && takeLock(fd, kind, mode)) ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        ::close(ready[0]);
    }
    ~LockingChild() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    LockingChild(const LockingChild&) = delete;
    LockingChild& operator=(const LockingChild&) = delete;

private:
    pid_t pid_;
    int release_;
};

}  // namespace consulta::testing

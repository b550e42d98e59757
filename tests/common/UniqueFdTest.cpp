// The descriptor owner: what it closes, when, and what it answers about the close.
#include "common/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

using consulta::common::UniqueFd;

namespace {

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    int ends[2] = {-1, -1};
};

TEST(UniqueFdTest, ClosesWhatItOwnsWhenItGoesOrIsReplaced) {
    Pipe pipe;
    {
        UniqueFd read(pipe.ends[0]);
        UniqueFd write(pipe.ends[1]);
        EXPECT_TRUE(read.valid());
        read.reset();
        EXPECT_FALSE(read.valid());
        EXPECT_FALSE(isOpen(pipe.ends[0]));
        EXPECT_TRUE(isOpen(pipe.ends[1]));
    }
    EXPECT_FALSE(isOpen(pipe.ends[1]));
}

TEST(UniqueFdTest, MovingHandsOverWithoutClosing) {
    Pipe pipe;
    UniqueFd first(pipe.ends[0]);
    UniqueFd second(pipe.ends[1]);
    second = std::move(first);  // closes what `second` held, takes the other
    EXPECT_FALSE(isOpen(pipe.ends[1]));
    EXPECT_TRUE(isOpen(pipe.ends[0]));
    EXPECT_EQ(second.get(), pipe.ends[0]);
    EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract

    UniqueFd third(std::move(second));
    EXPECT_EQ(third.get(), pipe.ends[0]);
    EXPECT_TRUE(isOpen(pipe.ends[0]));
}

TEST(UniqueFdTest, ReleaseGivesUpWithoutClosing) {
    Pipe pipe;
    UniqueFd read(pipe.ends[0]);
    UniqueFd write(pipe.ends[1]);
    const int fd = read.release();
    EXPECT_EQ(fd, pipe.ends[0]);
    EXPECT_FALSE(read.valid());
    EXPECT_TRUE(isOpen(fd));
    ::close(fd);
}

TEST(UniqueFdTest, CloseAnswersTheSystemsResult) {
    Pipe pipe;
    UniqueFd write(pipe.ends[1]);
    UniqueFd read(pipe.ends[0]);
    EXPECT_EQ(read.close(), 0);
    EXPECT_FALSE(read.valid());
    EXPECT_EQ(read.close(), 0);  // owns nothing now: nothing to fail

    // Closed behind its back: the owner's close must report the failure, not hide it.
    ::close(pipe.ends[1]);
    errno = 0;
    EXPECT_EQ(write.close(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(write.valid());
}

TEST(UniqueFdTest, AFailedCallOwnsNothing) {
    UniqueFd failed(::open("/nonexistent/file", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(failed.valid());
    EXPECT_EQ(failed.close(), 0);
}

}  // namespace

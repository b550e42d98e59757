// The server when the process has no descriptor left: a connection waiting in the backlog is
// taken and closed rather than left there to wake every pump, time after time, and the server
// serves again once descriptors are free.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "link/src/TerminalServer.h"
#include "tests/link/ManualClock.h"
#include "tests/link/TestTerminal.h"

using namespace std::chrono_literals;

using namespace consulta::testing;

namespace {

// Holds the process at its descriptor limit while it lives: the soft limit just above the
// highest descriptor open now, and every free number below it taken.
class NoDescriptorLeft {
public:
    NoDescriptorLeft() {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
        int highest = 2;
        for (int fd = 0; static_cast<rlim_t>(fd) < saved_.rlim_cur; ++fd) {
            highest = ::fcntl(fd, F_GETFD) != -1 ? fd : highest;
        }
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            fillers_.push_back(fd);
        }
        EXPECT_EQ(errno, EMFILE);
    }
    ~NoDescriptorLeft() {
        for (const int fd : fillers_) {
            ::close(fd);
        }
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &saved_), 0);
    }
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

private:
    rlimit saved_{};
    std::vector<int> fillers_;
};

TEST(ServerDescriptorsTest, OutOfDescriptorsAWaitingConnectionIsClosedEveryTime) {
    ManualClock clock;
    termlink::TerminalServer server(clock);
    termlink::ServerConfig config;
    config.bindAddress = 0x7F000001u;
    config.port = 0;
    ASSERT_TRUE(server.start(config));
    const auto pump = [&] { server.pump(); };
    TestTerminal first(server.port());
    ASSERT_TRUE(pumpUntil(pump, [&] { return server.terminalCount() == 1; }));

    // Twice: the second time proves the server got its spare descriptor back after the first.
    for (int round = 0; round < 2; ++round) {
        TestTerminal late(server.port());  // connected, waiting in the backlog to be taken
        ASSERT_TRUE(late.connected());
        NoDescriptorLeft exhausted;
        server.pump();
        EXPECT_EQ(server.terminalCount(), 1u) << "round " << round;
        EXPECT_TRUE(late.waitClosed(2s)) << "round " << round;
    }

    TestTerminal next(server.port());
    ASSERT_TRUE(pumpUntil(pump, [&] { return server.terminalCount() == 2; }));
    next.send("PING\n");
    std::optional<std::string> frame;
    ASSERT_TRUE(pumpUntil(pump, [&] { return (frame = next.readFrame(0ms)).has_value(); }));
    EXPECT_EQ(*frame, "PONG");
}

}  // namespace

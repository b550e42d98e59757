// The server when the process has no descriptor left: a connection waiting in the backlog is
// taken and closed rather than left there to wake every pump, time after time, and the server
// serves again once descriptors are free.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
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

// The start's first two calls open descriptors; with none (or one) left, the failure names the
// call that met it. Run in a child, as only a lowered hard limit stops the server from raising
// its own, and a hard limit cannot be raised again.
std::string startFailureWithDescriptorsLeft(int left) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        int highest = 2;
        for (int fd = 0; fd < 4096; ++fd) {
            highest = ::fcntl(fd, F_GETFD) != -1 ? fd : highest;
        }
        const rlimit lowered{static_cast<rlim_t>(highest) + 1, static_cast<rlim_t>(highest) + 1};
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
            fillers.push_back(fd);
        }
        for (int i = 0; i < left && !fillers.empty(); ++i) {
            ::close(fillers.back());
            fillers.pop_back();
        }
        ManualClock clock;
        termlink::TerminalServer server(clock);
        termlink::ServerConfig config;
        config.bindAddress = 0x7F000001u;
        config.port = 0;
        const std::string said = server.start(config) ? "started" : server.startFailure();
        const bool written = ::write(pipe[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

TEST(ServerDescriptorsTest, AStartWithoutDescriptorsNamesTheCallThatFailed) {
    const std::pair<int, std::string> cases[] = {
        {0, "cannot listen on 127.0.0.1:0: epoll_create1: Too many open files"},
        {1, "cannot listen on 127.0.0.1:0: socket: Too many open files"},
    };
    for (const auto& [left, failure] : cases) {
        EXPECT_EQ(startFailureWithDescriptorsLeft(left), failure) << left << " left";
    }
}

}  // namespace

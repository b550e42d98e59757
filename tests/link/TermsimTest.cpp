// termsim against the real library, played by the driver: whole processes over loopback.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "TestTerminal.h"

using namespace consulta::testing;

extern char** environ;

namespace {

// A child process with its output on a pipe; killed (by its own id) if still running at the end.
class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args, std::uint16_t port) {
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env = {"TERMLINK_PORT=" + std::to_string(port), "TERMLINK_BIND=127.0.0.1"};
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_.reset(out[0]);
    }
    ~Child() {
        if (pid_ > 0 && exitCode_ < 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Output up to and including the next line, or what came before the timeout.
    std::string readLine(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (buffered_.find('\n') == std::string::npos && readMore(deadline)) {
        }
        const auto lf = buffered_.find('\n');
        std::string line = buffered_.substr(0, lf == std::string::npos ? buffered_.size() : lf + 1);
        buffered_.erase(0, line.size());
        return line;
    }
    // Everything it prints until it ends, and its exit code (-1 when it did not end in time).
    int finish(std::string& output, std::chrono::milliseconds timeout = 30s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (readMore(deadline)) {
        }
        output = buffered_;
        for (; std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                return exitCode_;
            }
        }
        return -1;
    }

private:
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watch{out_.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[4096];
        const ssize_t got = ::read(out_.get(), chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        buffered_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int exitCode_ = -1;
    consulta::common::UniqueFd out_;
    std::string buffered_;
};

std::vector<std::string> withPort(std::vector<std::string> args, std::uint16_t port) {
    args.push_back("--port");
    args.push_back(std::to_string(port));
    return args;
}

TEST(TermsimTest, QueryPrintsOneLinePerAnswerInOrder) {
    const std::uint16_t port = freePort();
    Child driver(TERMLINK_DRIVER, {}, port);
    ASSERT_EQ(driver.readLine(), "READY\n");
    Child query(TERMSIM, withPort({"query", "789", "000", "123", "\xc3\xa7"}, port), port);
    std::string output;
    ASSERT_EQ(query.finish(output), 0);
    EXPECT_EQ(output,
              "FOUND\tCAFE\t12,9\nNOTFOUND\nFOUND\tPAO DE QUEIJO\t0,5\nFOUND\tPROMO\xc3\x87\xc3\x83O\t1\n");
}

TEST(TermsimTest, QueryWithoutAServerOrAnAnswerFailsWithTwo) {
    const std::uint16_t port = freePort();
    std::string output;
    Child nobody(TERMSIM, withPort({"query", "789"}, port), port);
    EXPECT_EQ(nobody.finish(output), 2);

    // A server that never polls for barcodes: connected, but no answer comes.
    TestTerminal holder(port);  // nothing listens yet; this just proves the port is free
    EXPECT_FALSE(holder.connected());
    Child mute(TERMLINK_DRIVER, {"--tick-ms", "1000000"}, port);
    ASSERT_EQ(mute.readLine(), "READY\n");
    Child waiting(TERMSIM, withPort({"query", "789", "--timeout", "0.5"}, port), port);
    EXPECT_EQ(waiting.finish(output), 2);
    EXPECT_EQ(output, "");
}

TEST(TermsimTest, ListenPrintsEachDisplayMessage) {
    const std::uint16_t port = freePort();
    Child driver(TERMLINK_DRIVER, {"--message-after-ms", "400", "RADOD ", "DUVIDAVUROZ", "4"}, port);
    ASSERT_EQ(driver.readLine(), "READY\n");
    Child listen(TERMSIM, withPort({"listen", "--for", "1.5"}, port), port);
    EXPECT_EQ(driver.readLine(), "SENT 1\n");
    std::string output;
    ASSERT_EQ(listen.finish(output), 0);
    EXPECT_EQ(output, "MESSAGE\tRADOD \tDUVIDAVUROZ\t4\n");
}

TEST(TermsimTest, LoadAnswersEveryQuery) {
    const std::uint16_t port = freePort();
    Child driver(TERMLINK_DRIVER, {}, port);
    ASSERT_EQ(driver.readLine(), "READY\n");
    Child load(TERMSIM, withPort({"load", "--terminals", "40", "--rate", "8", "--duration", "1.5"}, port),
               port);
    std::string output;
    ASSERT_EQ(load.finish(output), 0) << output;
    EXPECT_NE(output.find("connected 40/40\nsent 12\nanswered 12\nlatency ms p50 "), std::string::npos)
        << output;
}

TEST(TermsimTest, BadCommandLinesExitWithOne) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"fly"}, {"query"}, {"query", "a\tb"}, {"query", "1", "--port", "0"}, {"load", "--rate"}}) {
        Child child(TERMSIM, args, 1);
        std::string output;
        EXPECT_EQ(child.finish(output), 1) << (args.empty() ? "" : args[0]);
    }
}

}  // namespace

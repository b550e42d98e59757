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

#include "common/ProjectVersion.h"
#include "tests/link/TestTerminal.h"
#include "tests/support/CaughtStandardError.h"

using namespace std::chrono_literals;

using namespace consulta::testing;

extern char** environ;

namespace {

// A child process with its standard output and error on pipes; killed (by its own id) if still
// running at the end. Its environment points the link at `portVariable` on loopback.
class Child {
public:
    // Formats a real port for the constructor below, which takes the text as it is, so that a test
    // can also pass something that is no port, such as 91o1.
    Child(const std::string& program, const std::vector<std::string>& args, std::uint16_t port)
        : Child(program, args, std::to_string(port)) {}
    Child(const std::string& program, const std::vector<std::string>& args, const std::string& portVariable) {
        int out[2];
        int err[2];
        // Close-on-exec keeps the pipe ends out of children started later. If one of them held a
        // write end, the reader would not see the end of output while that child lived. The copies
        // made by the dup2 actions below do not carry the flag, so descriptors 1 and 2 stay open
        // in the new program.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // First in the list, so they win over the same names in the test's own environment.
        std::vector<std::string> env = {"TERMLINK_PORT=" + portVariable, "TERMLINK_BIND=127.0.0.1"};
        // Copied as strings before a pointer is taken: envp below points into env, and adding to
        // env afterwards could move the strings.
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        envp.reserve(env.size() + 1);
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        // The argument and environment arrays need to live only until this returns, since the new
        // process has its own copy by then. A nonzero result is the error number; EXPECT is used
        // because ASSERT returns from its function and cannot stand in a constructor.
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // From here the child holds the write ends alone, the parent's copies having just been
        // closed, so a read returns 0 once the child ends. With a copy left open here, finish()
        // would wait out its whole timeout.
        out_.reset(out[0]);
        err_.reset(err[0]);
    }
    ~Child() {
        // exitCode_ is still below zero while nobody has collected the child. After finish() has
        // done so, its id may belong to another process and must not be signalled; the wait keeps
        // a zombie from staying behind.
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
    // What it wrote on standard error (all of it, once finish() returned).
    const std::string& errors() const { return errors_; }
    // The port the link in it says the system picked (it was started on port 0); 0 when it
    // said none in time.
    std::uint16_t pickedPort(std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (consulta::testing::pickedPort(errors_, "terminals' port") == 0 && readMore(deadline)) {
        }
        return consulta::testing::pickedPort(errors_, "terminals' port");
    }

private:
    // Reads what either pipe has; false once both ended or the deadline passed.
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        // Rounded down to whole milliseconds, so less than one left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watch[2] = {{out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
        // Needed before the poll: with both descriptors negative it would watch nothing and sleep
        // until the deadline.
        if (!out_.valid() && !err_.valid()) {
            return false;
        }
        if (left.count() <= 0 || ::poll(watch, 2, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        // Tests for any event, not just POLLIN: a pipe whose writer is gone may report only
        // POLLHUP, and the read that follows then returns 0 and closes it. Otherwise poll would
        // report it again at once, over and over.
        if (watch[0].revents != 0) {
            readInto(out_, buffered_);
        }
        if (watch[1].revents != 0) {
            readInto(err_, errors_);
        }
        return true;
    }
    static void readInto(consulta::common::UniqueFd& pipe, std::string& text) {
        char chunk[4096];
        // One read for each report of poll, so it does not block; what exceeds 4096 bytes waits
        // for the next round.
        const ssize_t got = ::read(pipe.get(), chunk, sizeof chunk);
        if (got <= 0) {
            pipe.reset();  // ended: poll skips a negative descriptor from now on
            return;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }

    pid_t pid_ = -1;
    // -1 until finish() has collected the child; the destructor goes by it.
    int exitCode_ = -1;
    consulta::common::UniqueFd out_;
    consulta::common::UniqueFd err_;
    std::string buffered_;
    std::string errors_;
};

// Appends the option behind the arguments, so query 789 with port 5000 becomes query 789 --port
// 5000.
std::vector<std::string> withPort(std::vector<std::string> args, std::uint16_t port) {
    args.push_back("--port");
    args.push_back(std::to_string(port));
    return args;
}

TEST(TermsimTest, QueryPrintsOneLinePerAnswerInOrder) {
    Child driver(TERMLINK_DRIVER, {}, 0);
    ASSERT_EQ(driver.readLine(), "READY\n");
    const std::uint16_t port = driver.pickedPort();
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
    Child mute(TERMLINK_DRIVER, {"--tick-ms", "1000000"}, 0);
    ASSERT_EQ(mute.readLine(), "READY\n");
    const std::uint16_t mutePort = mute.pickedPort();
    Child waiting(TERMSIM, withPort({"query", "789", "--timeout", "0.5"}, mutePort), mutePort);
    EXPECT_EQ(waiting.finish(output), 2);
    EXPECT_EQ(output, "");
}

TEST(TermsimTest, ListenPrintsEachDisplayMessage) {
    Child driver(TERMLINK_DRIVER, {"--message-after-ms", "400", "RADOD ", "DUVIDAVUROZ", "4"}, 0);
    ASSERT_EQ(driver.readLine(), "READY\n");
    const std::uint16_t port = driver.pickedPort();
    Child listen(TERMSIM, withPort({"listen", "--for", "1.5"}, port), port);
    EXPECT_EQ(driver.readLine(), "SENT 1\n");
    std::string output;
    ASSERT_EQ(listen.finish(output), 0);
    EXPECT_EQ(output, "MESSAGE\tRADOD \tDUVIDAVUROZ\t4\n");
}

// Each way of setting the pace sends its rate's count over the run, each answered: 40
// terminals at 8 a second together, the same at random moments, and 4 terminals at 2 a second
// each.
TEST(TermsimTest, LoadAnswersEveryQueryAtEachPace) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--terminals", "40", "--rate", "8"}, "connected 40/40\nsent 12\nanswered 12\nfound "},
        {{"--terminals", "40", "--rate", "8", "--random-arrivals"},
         "connected 40/40\nsent 12\nanswered 12\n"},
        {{"--terminals", "4", "--terminal-rate", "2"}, "connected 4/4\nsent 12\nanswered 12\n"},
    };
    for (const auto& [pace, expected] : cases) {
        Child driver(TERMLINK_DRIVER, {}, 0);
        ASSERT_EQ(driver.readLine(), "READY\n");
        const std::uint16_t port = driver.pickedPort();
        std::vector<std::string> args = {"load", "--duration", "1.5"};
        args.insert(args.end(), pace.begin(), pace.end());
        Child load(TERMSIM, withPort(args, port), port);
        std::string output;
        ASSERT_EQ(load.finish(output), 0) << output;
        EXPECT_NE(output.find(expected), std::string::npos) << output;
    }
}

// The driver holds 789 and not 0000000000000: the report tells found answers from the others.
TEST(TermsimTest, LoadCountsFoundAndNotFoundAnswers) {
    char list[] = "/tmp/termsim-barcodes-XXXXXX";
    const int fd = ::mkstemp(list);
    ASSERT_GE(fd, 0);
    const std::string barcodes = "789\r\n0000000000000\n\na\tb\n";
    ASSERT_EQ(::write(fd, barcodes.data(), barcodes.size()), static_cast<ssize_t>(barcodes.size()));
    ::close(fd);
    Child driver(TERMLINK_DRIVER, {}, 0);
    ASSERT_EQ(driver.readLine(), "READY\n");
    const std::uint16_t port = driver.pickedPort();
    Child load(
        TERMSIM,
        withPort({"load", "--terminals", "4", "--rate", "8", "--duration", "1.5", "--barcodes", list}, port),
        port);
    std::string output;
    EXPECT_EQ(load.finish(output), 0) << output;
    ::unlink(list);
    EXPECT_NE(output.find("sent 12\nanswered 12\nfound 6 not found 6\n"), std::string::npos) << output;
}

TEST(TermsimTest, HostileHoldsWhatItsAddressMayWhileAnotherHostIsServed) {
    ::setenv("TERMLINK_MAX_PER_ADDRESS", "4", 1);
    Child driver(TERMLINK_DRIVER, {}, 0);
    ::unsetenv("TERMLINK_MAX_PER_ADDRESS");
    ASSERT_EQ(driver.readLine(), "READY\n");
    const std::uint16_t port = driver.pickedPort();
    Child hostile(TERMSIM,
                  withPort({"hostile", "--source", "127.0.0.2", "--terminals", "8", "--duration", "3"}, port),
                  port);
    // Its connections are in, their queries waiting, and the rest refused.
    ASSERT_EQ(hostile.readLine(), "holding 4 connections\n");
    Child query(TERMSIM, withPort({"query", "789", "7891000315507"}, port), port);
    std::string output;
    ASSERT_EQ(query.finish(output), 0);
    EXPECT_EQ(output, "FOUND\tCAFE\t12,9\nFOUND\tACUCAR 1KG\t4,99\n");
    ASSERT_EQ(hostile.finish(output), 0);
    EXPECT_NE(output.find("held at most 4 of 8 connections; refused "), std::string::npos) << output;
}

TEST(TermsimTest, BadCommandLinesExitWithTheUsageStatus) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"fly"}, {"query"}, {"query", "a\tb"}, {"query", "1", "--port", "0"}, {"load", "--rate"}}) {
        Child child(TERMSIM, args, 1);
        std::string output;
        EXPECT_EQ(child.finish(output), 64) << (args.empty() ? "" : args[0]);
    }
}

TEST(TermsimTest, HelpAndVersionPrintOnStandardOutputAndSucceed) {
    std::string output;
    Child help(TERMSIM, {"--help"}, 1);
    ASSERT_EQ(help.finish(output), 0);
    EXPECT_EQ(output.rfind("usage: termsim ", 0), 0u) << output;
    for (const char* option :
         {"--host=", "--port=", "--timeout=", "--for=", "--terminals=", "--rate=", "--terminal-rate=",
          "--duration=", "--barcodes=", "--products=", "--version"}) {
        EXPECT_NE(output.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(help.errors(), "");

    // Asked for help, it does nothing else, whatever else the line holds.
    std::string shortHelp;
    Child h(TERMSIM, {"query", "789", "-h"}, 1);
    ASSERT_EQ(h.finish(shortHelp), 0);
    EXPECT_EQ(shortHelp, output);

    Child version(TERMSIM, {"--version"}, 1);
    ASSERT_EQ(version.finish(output), 0);
    EXPECT_EQ(output, std::string("termsim ") + consulta::common::version::kText + "\n");
}

TEST(TermsimTest, BadOptionsNameThemselves) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"query", "789", "--fly"}, "termsim: unknown option --fly\n"},
        {{"query", "789", "--fly=high"}, "termsim: unknown option --fly\n"},
        {{"query", "789", "-x"}, "termsim: unknown option -x\n"},
        {{"query", "789", "--t", "3"}, "termsim: ambiguous option --t\n"},  // --timeout or --terminals
        {{"--version=2"}, "termsim: --version takes no value\n"},
        {{"load", "--random-arrivals=yes"}, "termsim: --random-arrivals takes no value\n"},
        {{"query", "789", "--timeout"}, "termsim: --timeout needs a value\n"},
        {{"load", "--rate=fast"}, "termsim: bad value for --rate: fast\n"},
        {{"load", "--rate=8", "--terminal-rate=2"},
         "termsim: --rate and --terminal-rate say the same thing: give one\n"},
        {{"load", "--terminal-rate=0"}, "termsim: bad value for --terminal-rate: 0\n"},
        {{"query", "789", "--port=65536"}, "termsim: bad value for --port: 65536\n"},
    };
    for (const auto& [args, firstLine] : cases) {
        Child child(TERMSIM, args, 1);
        std::string output;
        EXPECT_EQ(child.finish(output), 64) << firstLine;
        EXPECT_EQ(output, "");
        EXPECT_EQ(child.errors().substr(0, firstLine.size()), firstLine);
        EXPECT_NE(child.errors().find("usage: termsim "), std::string::npos) << firstLine;
    }
}

// Refused before any connection: the file is named, and what is wrong with it.
TEST(TermsimTest, LoadRefusesBarcodesItCannotRead) {
    char broken[] = "/tmp/termsim-products-XXXXXX";
    const int fd = ::mkstemp(broken);
    ASSERT_GE(fd, 0);
    // Cut off inside METADATA, so the file can be read but does not parse.
    const std::string packet = "<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA>";
    ASSERT_EQ(::write(fd, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    ::close(fd);
    const std::string brokenPath = broken;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"load", "--barcodes", "/nonexistent/list"}, "termsim load: cannot read /nonexistent/list\n"},
        {{"load", "--products", "/nonexistent/DBProdutos.xml"},
         "termsim load: cannot read /nonexistent/DBProdutos.xml\n"},
        {{"load", "--products", brokenPath}, "termsim load: " + brokenPath + ": Mismatch in datapacket.\n"},
        {{"load", "--barcodes", "/dev/null"}, "termsim load: no barcodes\n"},
    };
    for (const auto& [args, errors] : cases) {
        Child child(TERMSIM, args, 1);
        std::string output;
        EXPECT_EQ(child.finish(output), 1) << errors;
        EXPECT_EQ(output, "");
        // Compared whole: unlike a bad option, these failures print no usage text.
        EXPECT_EQ(child.errors(), errors);
    }
    ::unlink(broken);
}

TEST(TermsimTest, OptionsTakeTheirValueAfterAnEqualsSignAndStopAtADoubleDash) {
    Child driver(TERMLINK_DRIVER, {}, 0);
    ASSERT_EQ(driver.readLine(), "READY\n");
    const std::uint16_t port = driver.pickedPort();
    // "--" makes "--timeout=1" a barcode; the driver knows no such product.
    Child query(TERMSIM,
                {"--port=" + std::to_string(port), "--timeout=2", "query", "789", "--", "--timeout=1"}, port);
    std::string output;
    ASSERT_EQ(query.finish(output), 0) << query.errors();
    EXPECT_EQ(output, "FOUND\tCAFE\t12,9\nNOTFOUND\n");
}

TEST(TermsimTest, ThePortComesFromTermlinkPortUnlessTheLineGivesOne) {
    Child driver(TERMLINK_DRIVER, {}, 0);
    ASSERT_EQ(driver.readLine(), "READY\n");
    const std::uint16_t port = driver.pickedPort();
    std::string output;

    Child fromEnvironment(TERMSIM, {"query", "789"}, port);
    ASSERT_EQ(fromEnvironment.finish(output), 0) << fromEnvironment.errors();
    EXPECT_EQ(output, "FOUND\tCAFE\t12,9\n");

    // A port that is not, even in the environment, is refused rather than replaced by another.
    for (const char* bad : {"0", "65536", "91o1", ""}) {
        Child refused(TERMSIM, {"query", "789"}, std::string(bad));
        EXPECT_EQ(refused.finish(output), 64) << bad;
        EXPECT_EQ(refused.errors().rfind(
                      std::string("termsim: TERMLINK_PORT is not a port (1-65535): ") + bad + "\n", 0),
                  0u)
            << refused.errors();
    }

    // --port wins over the environment, a bad one there included.
    Child overriding(TERMSIM, withPort({"query", "789"}, port), "91o1");
    ASSERT_EQ(overriding.finish(output), 0) << overriding.errors();
    EXPECT_EQ(output, "FOUND\tCAFE\t12,9\n");
}

TEST(TermsimTest, AFailedConnectionNamesTheAddressItTried) {
    const std::uint16_t port = freePort();  // nothing listens there
    const std::string address = "127.0.0.1:" + std::to_string(port);
    std::string output;

    Child query(TERMSIM, {"query", "789", "--host=localhost"}, port);
    EXPECT_EQ(query.finish(output), 2);
    // The message holds the numeric address even though the line says localhost, so it shows what
    // the name resolved to.
    EXPECT_EQ(query.errors(), "termsim: cannot connect to " + address + ": Connection refused\n");

    Child listen(TERMSIM, {"listen", "--for", "1"}, port);
    EXPECT_EQ(listen.finish(output), 2);
    EXPECT_EQ(listen.errors(), "termsim: cannot connect to " + address + ": Connection refused\n");

    Child load(TERMSIM, {"load", "--terminals", "3", "--duration", "0.2", "--timeout", "1"}, port);
    EXPECT_EQ(load.finish(output), 2);
    EXPECT_EQ(load.errors(), "termsim: 3 of 3 terminals could not connect to " + address + "\n");
    // The report still comes out, with zeros, beside the exit code 2.
    EXPECT_EQ(output.rfind("connected 0/3\nsent 0\nanswered 0\n", 0), 0u) << output;
}

}  // namespace

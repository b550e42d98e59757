// termsim --web against the real library: the test driver serves both ports, and termsim's
// web terminals ask, listen, load and misbehave over the WebSocket as its TCP ones do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

using namespace std::chrono_literals;
using consulta::testing::ChildProcess;

namespace {

class TermsimWebTest : public ::testing::Test {
protected:
    // The driver on both ports, with `arguments` (a message to send, say).
    void startDriver(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> line{TERMLINK_DRIVER};
        line.insert(line.end(), arguments.begin(), arguments.end());
        // Ports the system picks, which the library names on its standard error.
        driver_ = std::make_unique<ChildProcess>(
            line,
            std::vector<std::string>{"TERMLINK_PORT=0", "TERMLINK_WEB_PORT=any", "TERMLINK_BIND=127.0.0.1"},
            errors("driver"));
        ASSERT_EQ(driver_->lineStartingWith("READY", 5s), "READY");
        const std::string said = errorsOf("driver");
        ASSERT_EQ(std::sscanf(said.c_str(),
                              "termlink: terminals' port %u (picked by the system)\ntermlink: web port %u",
                              &port_, &webPort_),
                  2)
            << said;
    }
    std::unique_ptr<ChildProcess> termsim(std::vector<std::string> arguments, const std::string& name) {
        arguments.insert(arguments.begin(), TERMSIM);
        return std::make_unique<ChildProcess>(arguments, environment(), errors(name));
    }
    // Its exit code once it ended (a test failure, and -1, when it did not within 30 s).
    static int exitCode(ChildProcess& child) {
        const auto status = child.waitStatus(30s);
        EXPECT_TRUE(status.has_value());
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
    std::string errorsOf(const std::string& name) const {
        std::ifstream in(errors(name));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string web() const { return std::to_string(webPort_); }
    std::string tcp() const { return std::to_string(port_); }

private:
    std::vector<std::string> environment() const {
        return {"TERMLINK_PORT=" + tcp(), "TERMLINK_WEB_PORT=" + web(), "TERMLINK_BIND=127.0.0.1"};
    }
    std::string errors(const std::string& name) const {
        return ::testing::TempDir() + "termsim-web-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name + ".err";
    }

    unsigned port_ = 0;
    unsigned webPort_ = 0;
    std::unique_ptr<ChildProcess> driver_;
};

TEST_F(TermsimWebTest, QueryAndListenOverTheWebPort) {
    startDriver({"--message-after-ms", "600", "RADOD ", "DUVIDAVUROZ", "4"});
    auto listen = termsim({"listen", "--web", "--for", "2"}, "listen");
    auto query = termsim({"query", "--web", "789", "000"}, "query");
    EXPECT_EQ(query->lineStartingWith("", 10s), "FOUND\tCAFE\t12,9");
    EXPECT_EQ(query->lineStartingWith("", 10s), "NOTFOUND");
    EXPECT_EQ(exitCode(*query), 0) << errorsOf("query");
    EXPECT_EQ(listen->lineStartingWith("", 10s), "MESSAGE\tRADOD \tDUVIDAVUROZ\t4");
    EXPECT_EQ(exitCode(*listen), 0) << errorsOf("listen");
}

TEST_F(TermsimWebTest, TheTerminalsPortIsNoWebPortAndSaysSo) {
    startDriver();
    auto wrong = termsim({"query", "--web", "--port", tcp(), "789"}, "wrong");
    EXPECT_EQ(exitCode(*wrong), 2);
    EXPECT_EQ(errorsOf("wrong"),
              "termsim: the server refused the web terminal: no HTTP answer (is it the web port?)\n");
}

// Web terminals that hold every place their address may, with full queues, beside a peer that
// never reads and bad messages: the honest web terminals of another address are all answered.
TEST_F(TermsimWebTest, HonestWebTerminalsAreServedBesideAHostileWebHost) {
    startDriver();
    auto hostile = termsim(
        {"hostile", "--web", "--source", "127.0.0.2", "--terminals", "16", "--duration", "3"}, "hostile");
    auto load = termsim({"load", "--web", "--terminals", "20", "--rate", "4", "--duration", "2"}, "load");
    EXPECT_EQ(load->lineStartingWith("connected", 10s), "connected 20/20");
    const auto sent = load->lineStartingWith("sent", 10s);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(load->lineStartingWith("answered", 10s), "answered" + sent->substr(4));
    EXPECT_EQ(exitCode(*load), 0) << errorsOf("load");
    EXPECT_EQ(hostile->lineStartingWith("held at most", 10s),
              "held at most 16 of 16 connections; refused 0 times, cut 0 times");
    const auto bad = hostile->lineStartingWith("sent", 10s);
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->find("; sent 0 bad frames"), std::string::npos) << *bad;
    EXPECT_EQ(exitCode(*hostile), 0) << errorsOf("hostile");
}

}  // namespace

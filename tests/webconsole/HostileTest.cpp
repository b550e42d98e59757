// The real server's console against what a hostile client or page tries, over TLS on loopback,
// one row each: the answer's status, what it must not give away, and the guarding headers on
// every answer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSslSocket>
#include <chrono>
#include <functional>
#include <string>

#include "access/AccessFile.h"
#include "access/ApiToken.h"
#include "access/PasswordHash.h"
#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/webconsole/ConsoleClient.h"

using namespace consulta;
using namespace consulta::testing;

namespace {

constexpr const char* kPassword = "segredo123";

class HostileTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        const std::string hash = access::passwordhash::hash(kPassword);
        access::AccessFile(dir_ + "/" + access::AccessFile::kFileName).update([&](access::AccessList& list) {
            list.addUser({"ana", access::Role::Manager, hash, 0});
            list.addUser({"bia", access::Role::Manager, hash, 0});
            list.addToken({"erp", access::apitoken::digestOf(token_), std::nullopt});
            list.addToken({"velho", access::apitoken::digestOf(expired_),
                           std::chrono::sys_days{std::chrono::year{2020} / 1 / 1}});
            list.addToken({"revogado", access::apitoken::digestOf(revoked_), std::nullopt});
        });
        server_.emplace(SERVER, dir_);
        ASSERT_NE(server_->port(), 0);
        here_ = "localhost:" + QByteArray::number(server_->port());
    }
    void TearDown() override {
        server_.reset();
        ScratchFolderTest::TearDown();
    }

    // A request as a browser of this page sends it; `extra` are further header lines.
    QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& extra = {},
                       const QByteArray& body = {}) const {
        return method + " " + target + " HTTP/1.1\r\nHost: " + here_ + "\r\n" + extra +
               "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    WireAnswer send(const QByteArray& wire, const QString& from = QStringLiteral("127.0.0.1")) const {
        return exchange(server_->port(), wire, true, from);
    }
    QByteArray origin() const { return "Origin: https://" + here_ + "\r\n"; }
    static QByteArray bearer(const std::string& secret) {
        return "Authorization: Bearer " + QByteArray::fromStdString(secret) + "\r\n";
    }
    WireAnswer signIn(const QByteArray& name, const QByteArray& password,
                      const QString& from = QStringLiteral("127.0.0.1")) const {
        return send(
            request("POST", "/entrar", origin() + "Content-Type: application/x-www-form-urlencoded\r\n",
                    "usuario=" + name + "&senha=" + password),
            from);
    }

    // A signed-in browser: its cookie header line and its page's token against other sites.
    struct Browser {
        QByteArray cookie;
        QByteArray csrf;
    };
    Browser signedIn(const QByteArray& name) const {
        const WireAnswer answer = signIn(name, kPassword);
        EXPECT_EQ(answer.status, 303);
        Browser browser{"Cookie: " + answer.header("Set-Cookie").split(';').front() + "\r\n", {}};
        const WireAnswer page = send(request("GET", "/", browser.cookie));
        const QByteArray mark = "name=\"csrf-token\" content=\"";
        browser.csrf = page.body.mid(page.body.indexOf(mark) + mark.size(), 64);
        return browser;
    }
    QByteArray change(const Browser& browser) const {
        return browser.cookie + origin() + "X-CSRF-Token: " + browser.csrf + "\r\n";
    }

    int argc_ = 1;
    char name_[8] = "hostile";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    std::string token_ = access::apitoken::make();
    std::string expired_ = access::apitoken::make();
    std::string revoked_ = access::apitoken::make();
    std::optional<RunningServer> server_;
    QByteArray here_;
};

TEST_F(HostileTest, EachAttackIsRefusedAndGivesNothingAway) {
    struct Case {
        const char* what;
        std::function<WireAnswer()> attack;
        int status;
        QByteArray neverInAnswer;  // what the answer must not hold
    };
    const Case cases[] = {
        {"brute force: the fifth failure bans the address, even for the right password",
         [&] {
             for (int failure = 0; failure < 5; ++failure) {
                 EXPECT_EQ(signIn("ana", "errada", "127.0.0.9").status, 401);
             }
             EXPECT_EQ(signIn("ana", kPassword, "127.0.0.10").status, 303);  // another address still may
             return signIn("ana", kPassword, "127.0.0.9");
         },
         429, "Set-Cookie"},
        {"a cross-origin POST with the session's cookie and token",
         [&] {
             const Browser browser = signedIn("ana");
             return send(request("POST", "/api/tokens",
                                 browser.cookie + "Origin: https://evil.example\r\nX-CSRF-Token: " +
                                     browser.csrf + "\r\nContent-Type: application/json\r\n",
                                 R"({"nome":"invasor"})"));
         },
         403, "cpt_"},
        {"a POST with the session's cookie but not the page's token",
         [&] {
             const Browser browser = signedIn("ana");
             return send(request("POST", "/api/tokens", browser.cookie + origin(), R"({"nome":"invasor"})"));
         },
         403, "cpt_"},
        {"a foreign Host (DNS rebinding)",
         [&] {
             return send("GET /api/usuarios HTTP/1.1\r\nHost: evil.example\r\n" + bearer(token_) + "\r\n");
         },
         421, "ana"},
        {"a session's cookie after its sign-out",
         [&] {
             const Browser browser = signedIn("ana");
             EXPECT_EQ(send(request("POST", "/sair", change(browser))).status, 200);
             return send(request("GET", "/api/usuarios", browser.cookie));
         },
         401, "ana"},
        {"a session's cookie after a password change",
         [&] {
             const Browser browser = signedIn("bia");
             const WireAnswer changed =
                 send(request("POST", "/conta/senha", change(browser) + "Content-Type: application/json\r\n",
                              R"({"atual":"segredo123","nova":"outrasenha1"})"));
             EXPECT_EQ(changed.status, 200) << changed.body.toStdString();
             return send(request("GET", "/api/usuarios", browser.cookie));
         },
         401, "ana"},
        {"markup for a user's name is refused, not shown back",
         [&] {
             return send(request(
                 "POST", "/api/usuarios", bearer(token_) + "Content-Type: application/json\r\n",
                 R"({"nome":"<img src=x onerror=alert(1)>","papel":"gerente","senha":"segredo123"})"));
         },
         422, "<img"},
        {"a path that climbs out of the pages",
         [&] { return send(request("GET", "/%2e%2e/%2e%2e/acesso.conf")); }, 404, "usuario\t"},
        {"a path to the console's key",
         [&] { return send(request("GET", "/console.css/../../console.key")); }, 404, "PRIVATE KEY"},
        {"an oversized body, refused from its head",
         [&] {
             // A JSON body's cap (a list's is its own, far larger, streamed to disk).
             return send("POST /api/usuarios HTTP/1.1\r\nHost: " + here_ + "\r\n" + bearer(token_) +
                         "Content-Type: application/json\r\nContent-Length: 2097152\r\n\r\n");
         },
         413, ""},
        {"a request without TLS is only sent to HTTPS",
         [&] {
             return exchange(
                 server_->port(),
                 request("POST", "/api/tokens", bearer(token_) + "Content-Type: application/json\r\n",
                         R"({"nome":"semtls"})"),
                 false);
         },
         308, "cpt_"},
        {"a token past its last day", [&] { return send(request("GET", "/api/usuarios", bearer(expired_))); },
         401, "ana"},
        {"a revoked token",
         [&] {
             EXPECT_EQ(send(request("DELETE", "/api/tokens/revogado", bearer(token_))).status, 200);
             return send(request("GET", "/api/usuarios", bearer(revoked_)));
         },
         401, "ana"},
        {"a made-up token",
         [&] { return send(request("GET", "/metrics", bearer(access::apitoken::make()))); }, 401,
         "consulta_precos"},
        {"the signed-in page itself: answered, but never kept by a cache",
         [&] { return send(request("GET", "/", signedIn("ana").cookie)); }, 200, "<script>"},
    };
    for (const Case& c : cases) {
        const WireAnswer answer = c.attack();
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.head.toStdString();
        if (!c.neverInAnswer.isEmpty()) {
            EXPECT_FALSE(answer.head.contains(c.neverInAnswer) || answer.body.contains(c.neverInAnswer))
                << c.what;
        }
        const QByteArray policy = answer.header("Content-Security-Policy");
        EXPECT_TRUE(policy.contains("default-src 'self'") && policy.contains("frame-ancestors 'none'") &&
                    !policy.contains("unsafe-inline"))
            << c.what << ": " << policy.toStdString();
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff") << c.what;
        EXPECT_EQ(answer.header("Referrer-Policy"), "same-origin") << c.what;
        EXPECT_EQ(answer.header("Cache-Control"), "no-store") << c.what;
        if (answer.status == 401 && answer.head.contains("Bearer")) {
            EXPECT_EQ(answer.header("WWW-Authenticate"), "Bearer") << c.what;
        }
    }
    // What the refused changes would have made is not there.
    const access::AccessList list = access::AccessFile(dir_ + "/" + access::AccessFile::kFileName).read();
    EXPECT_EQ(list.tokens().size(), 2U);  // erp and the expired one; the revoked one is gone
    EXPECT_EQ(list.users().size(), 2U);
}

// A client that never finishes its request is let go at the port's deadline, unanswered.
TEST_F(HostileTest, ASlowClientIsLetGoUnanswered) {
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server_->port());
    ASSERT_TRUE(socket.waitForEncrypted(5000));
    socket.write("GET /api/usuarios HTTP/1.1\r\nHost: " + here_ + "\r\n" + bearer(token_));
    ASSERT_TRUE(socket.waitForBytesWritten(5000));
    QElapsedTimer waited;
    waited.start();
    QByteArray got;
    while (socket.state() == QAbstractSocket::ConnectedState && waited.elapsed() < 20000) {
        socket.waitForReadyRead(1000);
        got += socket.readAll();
    }
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(got.isEmpty()) << got.toStdString();
}

}  // namespace

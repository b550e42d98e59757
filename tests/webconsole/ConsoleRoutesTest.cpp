// The console's routes as a browser and a hostile one meet them, over an access file in a scratch
// folder and a log in memory: the sign-in and its ban, the session's cookie and its ends, the
// checks against requests from other sites, and what is never taken as markup or a path.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <optional>
#include <string>

#include "access/AccessFile.h"
#include "access/ApiToken.h"
#include "access/PasswordHash.h"
#include "service/ActivityLog.h"
#include "tests/support/MemoryLog.h"
#include "webconsole/ConsoleRoutes.h"

using namespace consulta;
using namespace consulta::webconsole;
namespace fs = std::filesystem;

namespace {

constexpr const char* kHost = "localhost:9103";
constexpr const char* kOrigin = "https://localhost:9103";
constexpr const char* kPassword = "segredo123";

// A section that tells who asked and what, so the gate in front of it shows.
class EchoSection final : public ApiSection {
public:
    bool answer(const ApiRequest& request, const Respond& respond) override {
        if (!request.path.starts_with("eco")) {
            return false;
        }
        respond(jsonAnswer(200, request.caller.name + "|" +
                                    std::string(access::roleName(request.caller.role)) + "|" +
                                    std::string(request.method) + "|" + std::string(request.path) + "|" +
                                    std::string(request.query)));
        return true;
    }
};

struct Request {
    explicit Request(std::string method = "GET", std::string path = "/", std::string body = {},
                     std::string cookie = {}, std::string origin = {}, std::string csrf = {},
                     std::string peer = "127.0.0.1")
        : method(std::move(method)),
          path(std::move(path)),
          body(std::move(body)),
          cookie(std::move(cookie)),
          origin(std::move(origin)),
          csrf(std::move(csrf)),
          peer(std::move(peer)) {}
    std::string method;
    std::string path;
    std::string body;
    std::string cookie;
    std::string origin;
    std::string csrf;
    std::string peer;
    std::string authorization;
};

class ConsoleRoutesTest : public ::testing::Test {
protected:
    ConsoleRoutesTest() {
        folder_ = fs::temp_directory_path() / ("console-routes-test-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        accessPath_ = (folder_ / access::AccessFile::kFileName).string();
        routes_.emplace(accessPath_, log_);
        routes_->addSection(std::make_unique<EchoSection>());
    }
    ~ConsoleRoutesTest() override { fs::remove_all(folder_); }

    void addUser(const std::string& name, access::Role role) const {
        const std::string hash = access::passwordhash::hash(kPassword);
        access::AccessFile(accessPath_).update([&](access::AccessList& list) {
            list.addUser({name, role, hash, 0});
        });
    }

    HttpAnswer call(const Request& request) {
        std::string wire = request.method + " " + request.path + " HTTP/1.1\r\nHost: " + kHost + "\r\n";
        if (!request.cookie.empty()) {
            wire += "Cookie: " + request.cookie + "\r\n";
        }
        if (!request.origin.empty()) {
            wire += "Origin: " + request.origin + "\r\n";
        }
        if (!request.csrf.empty()) {
            wire += "X-CSRF-Token: " + request.csrf + "\r\n";
        }
        if (!request.authorization.empty()) {
            wire += "Authorization: " + request.authorization + "\r\n";
        }
        wire += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" + request.body;
        http::RequestReader reader(ConnectionLimits{}.request);
        EXPECT_EQ(reader.feed(wire), http::RequestReader::State::Complete) << wire;
        std::optional<HttpAnswer> answer;
        routes_->answer(PeerRequest{reader, QHostAddress(QString::fromStdString(request.peer))},
                        [&answer](const HttpAnswer& given) { answer = given; });
        QElapsedTimer waited;
        waited.start();
        while (!answer && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_TRUE(answer.has_value()) << request.method << " " << request.path;
        return answer.value_or(HttpAnswer::text(0, ""));
    }

    static std::string headerOf(const HttpAnswer& answer, const std::string& name) {
        for (const auto& [key, value] : answer.headers) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }

    HttpAnswer signIn(const std::string& name, const std::string& password,
                      const std::string& peer = "127.0.0.1") {
        return call(
            Request{"POST", "/entrar", "usuario=" + name + "&senha=" + password, "", kOrigin, "", peer});
    }

    // The cookie of a signed-in session, and its token against cross-site requests.
    struct Signed {
        std::string cookie;
        std::string csrf;
    };
    Signed signedIn(const std::string& name = "ana") {
        const HttpAnswer answer = signIn(name, kPassword);
        EXPECT_EQ(answer.status, 303);
        const std::string setCookie = headerOf(answer, "Set-Cookie");
        Signed result{setCookie.substr(0, setCookie.find(';')), {}};
        const std::string page = call(Request{"GET", "/", "", result.cookie}).body;
        const std::string mark = "name=\"csrf-token\" content=\"";
        const std::size_t at = page.find(mark);
        EXPECT_NE(at, std::string::npos) << page;
        if (at != std::string::npos) {
            result.csrf = page.substr(at + mark.size(), 64);
        }
        return result;
    }

    bool isSignInPage(const HttpAnswer& answer) const {
        return answer.body.find("action=\"/entrar\"") != std::string::npos;
    }

    int argc_ = 1;
    char name_[8] = "console";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    fs::path folder_;
    std::string accessPath_;
    consulta::testing::MemoryLogDocument document_;
    service::ActivityLog log_{document_};
    std::optional<ConsoleRoutes> routes_;
};

TEST_F(ConsoleRoutesTest, UntilAUserExistsThePageSaysOnlyHowToMakeOne) {
    const HttpAnswer page = call(Request());
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("consulta-precos-server --add-user NOME --role gerente"), std::string::npos);
    EXPECT_FALSE(isSignInPage(page));
    EXPECT_FALSE(isSignInPage(signIn("ana", kPassword)));
    addUser("ana", access::Role::Manager);
    EXPECT_TRUE(isSignInPage(call(Request())));  // the running console sees the new user
}

TEST_F(ConsoleRoutesTest, ASignInGivesAGuardedCookieAndThePageOfItsUser) {
    addUser("ana", access::Role::Manager);
    const HttpAnswer form = call(Request());
    for (const char* text : {">Usuário<", ">Senha<", ">Entrar<"}) {
        EXPECT_NE(form.body.find(text), std::string::npos) << text;
    }
    const HttpAnswer answer = signIn("ana", kPassword);
    EXPECT_EQ(answer.status, 303);
    EXPECT_EQ(headerOf(answer, "Location"), "/");
    const std::string cookie = headerOf(answer, "Set-Cookie");
    EXPECT_TRUE(cookie.starts_with("__Host-cp_sessao=")) << cookie;
    EXPECT_NE(cookie.find("; Secure; HttpOnly; SameSite=Strict; Path=/"), std::string::npos) << cookie;
    const HttpAnswer page = call(Request{"GET", "/", "", cookie.substr(0, cookie.find(';'))});
    EXPECT_NE(page.body.find("ana (gerente)"), std::string::npos);
    EXPECT_NE(document_.text().find("Console web: ana entrou de 127.0.0.1"), std::string::npos)
        << document_.text();
    EXPECT_EQ(document_.text().find(kPassword), std::string::npos);
}

// A wrong password and a name nobody has get the same answer; the fifth failure from one address
// bans it, even for the right password, and says so in the log; another address may still try.
TEST_F(ConsoleRoutesTest, BruteForceFromOneAddressEndsInItsBan) {
    addUser("ana", access::Role::Manager);
    const HttpAnswer wrong = signIn("ana", "errada");
    const HttpAnswer nobody = signIn("ninguem", "errada");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.body, nobody.body);
    EXPECT_NE(wrong.body.find("Usuário ou senha incorretos."), std::string::npos);
    for (int failures = 2; failures < access::SignInThrottle::kFailuresToBan - 1; ++failures) {
        EXPECT_EQ(signIn("ana", "errada").status, 401);
    }
    EXPECT_EQ(document_.text().find("bloqueado"), std::string::npos);
    EXPECT_EQ(signIn("ana", "errada").status, 401);
    EXPECT_NE(document_.text().find("Console web: 127.0.0.1 bloqueado por 15 minutos após 5 tentativas"),
              std::string::npos)
        << document_.text();
    const HttpAnswer banned = signIn("ana", kPassword);
    EXPECT_EQ(banned.status, 429);
    EXPECT_TRUE(headerOf(banned, "Set-Cookie").empty());
    EXPECT_EQ(signIn("ana", kPassword, "127.0.0.2").status, 303);
}

// What another site's page can make a signed-in browser send is refused, and the session holds.
TEST_F(ConsoleRoutesTest, CrossSiteRequestsAreRefusedEvenWithTheCookie) {
    addUser("ana", access::Role::Manager);
    const Signed session = signedIn();
    ASSERT_EQ(session.csrf.size(), 64U);
    struct Case {
        const char* what;
        Request request;
        int status;
    };
    const std::string change = R"({"atual":"segredo123","nova":"outrasenha1"})";
    const Case cases[] = {
        {"a sign-in form of another site",
         Request{"POST", "/entrar", "usuario=ana&senha=segredo123", "", "https://evil.example"}, 403},
        {"a sign-in with no Origin", Request{"POST", "/entrar", "usuario=ana&senha=segredo123"}, 403},
        {"a sign-out without the token", Request{"POST", "/sair", "", session.cookie, kOrigin}, 403},
        {"a sign-out with another site's Origin",
         Request{"POST", "/sair", "", session.cookie, "https://evil.example", session.csrf}, 403},
        {"a sign-out over plain http's Origin",
         Request{"POST", "/sair", "", session.cookie, "http://localhost:9103", session.csrf}, 403},
        {"a password change with a wrong token",
         Request{"POST", "/conta/senha", change, session.cookie, kOrigin, std::string(64, '0')}, 403},
        {"a change with no cookie", Request{"POST", "/conta/senha", change, "", kOrigin, session.csrf}, 401},
        {"a made-up cookie", Request{"GET", "/", "", "__Host-cp_sessao=" + std::string(64, 'a')}, 200},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = call(c.request);
        EXPECT_EQ(answer.status, c.status) << c.what;
    }
    EXPECT_TRUE(isSignInPage(call(Request{"GET", "/", "", "__Host-cp_sessao=" + std::string(64, 'a')})));
    EXPECT_NE(call(Request{"GET", "/", "", session.cookie}).body.find("ana (gerente)"), std::string::npos);
}

TEST_F(ConsoleRoutesTest, ACookieIsDeadAfterSignOutAndAfterAPasswordChange) {
    addUser("ana", access::Role::Manager);
    const Signed out = signedIn();
    const HttpAnswer left = call(Request{"POST", "/sair", "", out.cookie, kOrigin, out.csrf});
    EXPECT_EQ(left.status, 200);
    EXPECT_NE(headerOf(left, "Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_TRUE(isSignInPage(call(Request{"GET", "/", "", out.cookie})));
    EXPECT_EQ(call(Request{"POST", "/sair", "", out.cookie, kOrigin, out.csrf}).status, 401);

    const Signed changer = signedIn();
    const Signed other = signedIn();
    const auto change = [&](const std::string& current, const std::string& next) {
        return call(Request{"POST", "/conta/senha",
                            R"({"atual":")" + current + R"(","nova":")" + next + R"("})", changer.cookie,
                            kOrigin, changer.csrf});
    };
    const HttpAnswer shortOne = change(kPassword, "curta");
    EXPECT_EQ(shortOne.status, 422);
    EXPECT_NE(shortOne.body.find(R"("campo":"nova")"), std::string::npos) << shortOne.body;
    const HttpAnswer wrongOne = change("errada", "outrasenha1");
    EXPECT_EQ(wrongOne.status, 422);
    EXPECT_NE(wrongOne.body.find(R"("campo":"atual")"), std::string::npos) << wrongOne.body;
    EXPECT_EQ(change(kPassword, "outrasenha1").status, 200);
    EXPECT_TRUE(isSignInPage(call(Request{"GET", "/", "", changer.cookie})));
    EXPECT_TRUE(isSignInPage(call(Request{"GET", "/", "", other.cookie})));
    EXPECT_EQ(signIn("ana", kPassword).status, 401);
    EXPECT_EQ(signIn("ana", "outrasenha1").status, 303);
    EXPECT_NE(document_.text().find("Console web: ana trocou a própria senha"), std::string::npos);
    EXPECT_EQ(document_.text().find("outrasenha1"), std::string::npos);
}

// A name typed as markup is neither shown back nor written to the log; a path that climbs out
// finds nothing.
TEST_F(ConsoleRoutesTest, HostileTextAndPathsStayInert) {
    addUser("ana", access::Role::Manager);
    const HttpAnswer answer = signIn("%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E", "x");
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(answer.body.find("<img"), std::string::npos);
    EXPECT_EQ(document_.text().find("<img"), std::string::npos);
    EXPECT_NE(document_.text().find("entrada recusada para (nome inválido) de 127.0.0.1"), std::string::npos);
    for (const char* path :
         {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/console.css/../../acesso.conf", "/acesso.conf",
          "/console.key", "//etc/passwd"}) {
        const HttpAnswer file = call(Request{"GET", path});
        EXPECT_EQ(file.status, 404) << path;
        EXPECT_EQ(file.body.find("usuario\t"), std::string::npos) << path;
    }
    const HttpAnswer style = call(Request{"GET", "/console.css"});
    EXPECT_EQ(style.status, 200);
    EXPECT_EQ(style.contentType, "text/css; charset=utf-8");
    EXPECT_FALSE(style.body.empty());
}

// Under /api/ the caller is a session (its changes with the page's token and Origin) or a bearer
// token that holds; a section sees the path below /api/ and who asks, and nothing reaches it
// otherwise.
TEST_F(ConsoleRoutesTest, TheApiAnswersSessionsAndTokensThatHoldAndNobodyElse) {
    addUser("ana", access::Role::Operator);
    const std::string secret = access::apitoken::make();
    const std::string expiredSecret = access::apitoken::make();
    access::AccessFile(accessPath_).update([&](access::AccessList& list) {
        list.addToken({"erp", access::apitoken::digestOf(secret), std::nullopt});
        list.addToken({"velho", access::apitoken::digestOf(expiredSecret),
                       std::chrono::sys_days{std::chrono::year{2020} / 1 / 1}});
    });
    const Signed session = signedIn();
    const auto withToken = [](std::string method, std::string path, const std::string& token) {
        Request request{std::move(method), std::move(path)};
        request.authorization = "Bearer " + token;
        return request;
    };
    struct Case {
        const char* what;
        Request request;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"a session reads", Request{"GET", "/api/eco/1?de=2027-01-01", "", session.cookie}, 200,
         "ana|operador|GET|eco/1|de=2027-01-01"},
        {"a session changes with its token",
         Request{"PUT", "/api/eco/2", "{}", session.cookie, kOrigin, session.csrf}, 200,
         "ana|operador|PUT|eco/2|"},
        {"a session changes without its token", Request{"PUT", "/api/eco/2", "{}", session.cookie, kOrigin},
         403, ""},
        {"nobody", Request{"GET", "/api/eco"}, 401, ""},
        {"a token", withToken("DELETE", "/api/eco/3", secret), 200, "erp|gerente|DELETE|eco/3|"},
        {"a made-up token", withToken("GET", "/api/eco", access::apitoken::make()), 401, ""},
        {"an expired token", withToken("GET", "/api/eco", expiredSecret), 401, ""},
        {"no section's path", Request{"GET", "/api/nada", "", session.cookie}, 404, ""},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = call(c.request);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        if (!c.body.empty()) {
            EXPECT_EQ(answer.body, c.body) << c.what;
        }
        EXPECT_EQ(answer.contentType, "application/json; charset=utf-8") << c.what;
    }
    access::AccessFile(accessPath_).update([](access::AccessList& list) { list.removeToken("erp"); });
    EXPECT_EQ(call(withToken("GET", "/api/eco", secret)).status, 401);
}

}  // namespace

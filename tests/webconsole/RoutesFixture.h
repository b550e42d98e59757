// The console's routes driven without a socket: requests read from their wire form, answered
// over an access file in a scratch folder and a log in memory, with the helpers a browser's
// steps need (sign in, the page's token, a header of the answer).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <optional>
#include <string>

#include "access/AccessFile.h"
#include "access/PasswordHash.h"
#include "service/ActivityLog.h"
#include "tests/support/MemoryLog.h"
#include "webconsole/ConsoleRoutes.h"

namespace consulta::testing {

constexpr const char* kHost = "localhost:9103";
constexpr const char* kOrigin = "https://localhost:9103";
constexpr const char* kPassword = "segredo123";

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

// A request of the shop's systems: `token` as its bearer, no cookie.
inline Request withToken(std::string method, std::string path, const std::string& token,
                         std::string body = {}) {
    Request request{std::move(method), std::move(path), std::move(body)};
    request.authorization = "Bearer " + token;
    return request;
}

// The routes with no section yet: a test adds its own.
class RoutesFixture : public ::testing::Test {
protected:
    RoutesFixture() {
        folder_ =
            std::filesystem::temp_directory_path() / ("console-routes-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        accessPath_ = (folder_ / access::AccessFile::kFileName).string();
        routes_.emplace(accessPath_, log_);
    }
    ~RoutesFixture() override { std::filesystem::remove_all(folder_); }

    void addUser(const std::string& name, access::Role role) const {
        const std::string hash = access::passwordhash::hash(kPassword);
        access::AccessFile(accessPath_).update([&](access::AccessList& list) {
            list.addUser({name, role, hash, 0});
        });
    }

    webconsole::HttpAnswer call(const Request& request) {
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
        http::RequestReader reader(webconsole::ConnectionLimits{}.request);
        EXPECT_EQ(reader.feed(wire), http::RequestReader::State::Complete) << wire;
        std::optional<webconsole::HttpAnswer> answer;
        routes_->answer(webconsole::PeerRequest{reader, QHostAddress(QString::fromStdString(request.peer))},
                        [&answer](const webconsole::HttpAnswer& given) { answer = given; });
        QElapsedTimer waited;
        waited.start();
        while (!answer && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_TRUE(answer.has_value()) << request.method << " " << request.path;
        return answer.value_or(webconsole::HttpAnswer::text(0, ""));
    }

    static std::string headerOf(const webconsole::HttpAnswer& answer, const std::string& name) {
        for (const auto& [key, value] : answer.headers) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }

    webconsole::HttpAnswer signIn(const std::string& name, const std::string& password,
                                  const std::string& peer = "127.0.0.1") {
        return call(
            Request{"POST", "/entrar", "usuario=" + name + "&senha=" + password, "", kOrigin, "", peer});
    }

    // The cookie of a signed-in session, and its token against cross-site requests.
    struct Signed {
        std::string cookie;
        std::string csrf;
    };
    Signed signedIn(const std::string& name = "ana", const std::string& password = kPassword) {
        const webconsole::HttpAnswer answer = signIn(name, password);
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

    bool isSignInPage(const webconsole::HttpAnswer& answer) const {
        return answer.body.find("action=\"/entrar\"") != std::string::npos;
    }

    int argc_ = 1;
    char name_[8] = "console";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    std::filesystem::path folder_;
    std::string accessPath_;
    MemoryLogDocument document_;
    service::ActivityLog log_{document_};
    std::optional<webconsole::ConsoleRoutes> routes_;
};

}  // namespace consulta::testing

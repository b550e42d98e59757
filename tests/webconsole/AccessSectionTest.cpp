// Users and API tokens kept from the console: what a gerente may do and an operador may not, what
// each change does to who can sign in or call the API, and its line in the shop's record.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "access/AccessFile.h"
#include "access/ApiToken.h"
#include "audit/AuditReader.h"
#include "audit/AuditTrail.h"
#include "tests/webconsole/RoutesFixture.h"
#include "webconsole/AccessSection.h"

using namespace consulta;
using namespace consulta::webconsole;
using namespace consulta::testing;

namespace {

QJsonObject objectOf(const HttpAnswer& answer) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
}

class AccessSectionTest : public RoutesFixture {
protected:
    AccessSectionTest() : record_(audit::AuditTrail::besideProductFile(folder_.string())) {
        routes_->addSection(std::make_unique<AccessSection>(accessPath_, log_, record_.get()));
        addUser("ana", access::Role::Manager);
        secret_ = access::apitoken::make();
        access::AccessFile(accessPath_).update([&](access::AccessList& list) {
            list.addToken({"erp", access::apitoken::digestOf(secret_), std::nullopt});
        });
    }
    ~AccessSectionTest() override { record_->close(); }

    HttpAnswer asErp(std::string method, std::string path, std::string body = {}) {
        return call(withToken(std::move(method), std::move(path), secret_, std::move(body)));
    }

    // The shop's record so far, whole, and its access changes as "author|what|address".
    std::string recordText() {
        record_->writer().flush();
        std::string text;
        for (const auto& day :
             std::filesystem::directory_iterator(folder_ / audit::AuditTrail::kFolderName)) {
            std::ifstream file(day.path());
            text += std::string(std::istreambuf_iterator<char>(file), {});
        }
        return text;
    }
    std::vector<std::string> accessChanges() {
        std::istringstream in(recordText());
        std::vector<std::string> changes;
        audit::auditreader::readStream(in, {}, [&](const audit::AuditEntry& entry) {
            if (entry[audit::Column::Event] == audit::eventname::kAccessChanged) {
                changes.push_back(entry[audit::Column::Author] + "|" + entry[audit::Column::Description] +
                                  "|" + entry[audit::Column::Terminal]);
            }
        });
        return changes;
    }

    std::unique_ptr<audit::AuditTrail> record_;
    std::string secret_;
};

TEST_F(AccessSectionTest, AnOperadorIsRefusedEveryPath) {
    addUser("bia", access::Role::Operator);
    const Signed bia = signedIn("bia");
    struct Case {
        const char* method;
        const char* path;
        const char* body;
    };
    const Case cases[] = {
        {"GET", "/api/usuarios", ""},
        {"POST", "/api/usuarios", R"({"nome":"caio","papel":"gerente","senha":"segredo123"})"},
        {"DELETE", "/api/usuarios/ana", ""},
        {"PUT", "/api/usuarios/ana/senha", R"({"senha":"outrasenha1"})"},
        {"GET", "/api/tokens", ""},
        {"POST", "/api/tokens", R"({"nome":"outro"})"},
        {"DELETE", "/api/tokens/erp", ""},
    };
    for (const Case& c : cases) {
        const HttpAnswer answer = call(Request{c.method, c.path, c.body, bia.cookie, kOrigin, bia.csrf});
        EXPECT_EQ(answer.status, 403) << c.method << " " << c.path;
    }
    const access::AccessList list = access::AccessFile(accessPath_).read();
    EXPECT_EQ(list.users().size(), 2U);
    EXPECT_EQ(list.tokens().size(), 1U);
    EXPECT_TRUE(accessChanges().empty());
}

// A user made from the console signs in with the first password; a new password ends the
// user's sessions and the old one; removed, the user can neither stay nor come back.
TEST_F(AccessSectionTest, AUserMadeGivenANewPasswordAndRemoved) {
    const Signed ana = signedIn("ana");
    const HttpAnswer made =
        call(Request{"POST", "/api/usuarios", R"({"nome":"bia","papel":"operador","senha":"primeira1"})",
                     ana.cookie, kOrigin, ana.csrf});
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(objectOf(made).value("papel").toString(), "operador");
    const QJsonArray users = objectOf(asErp("GET", "/api/usuarios")).value("usuarios").toArray();
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[1].toObject().value("nome").toString(), "bia");
    EXPECT_EQ(users[1].toObject().value("papel").toString(), "operador");
    EXPECT_FALSE(users[1].toObject().contains("senha"));

    const Signed bia = signedIn("bia", "primeira1");
    EXPECT_NE(call(Request{"GET", "/", "", bia.cookie}).body.find("bia (operador)"), std::string::npos);
    EXPECT_EQ(asErp("PUT", "/api/usuarios/bia/senha", R"({"senha":"segunda22"})").status, 200);
    EXPECT_TRUE(isSignInPage(call(Request{"GET", "/", "", bia.cookie})));
    EXPECT_EQ(signIn("bia", "primeira1").status, 401);
    EXPECT_EQ(signIn("bia", "segunda22").status, 303);

    const Signed again = signedIn("bia", "segunda22");
    EXPECT_EQ(asErp("DELETE", "/api/usuarios/bia").status, 200);
    EXPECT_TRUE(isSignInPage(call(Request{"GET", "/", "", again.cookie})));
    EXPECT_EQ(signIn("bia", "segunda22").status, 401);
    EXPECT_EQ(asErp("DELETE", "/api/usuarios/bia").status, 404);

    EXPECT_EQ(accessChanges(), (std::vector<std::string>{"ana|usuário bia incluído (operador)|127.0.0.1",
                                                         "erp|senha de bia redefinida|127.0.0.1",
                                                         "erp|usuário bia removido|127.0.0.1"}));
    const std::string record = recordText();
    const std::string log = document_.text();
    EXPECT_NE(log.find("Console web: ana incluiu o usuário bia (operador)"), std::string::npos) << log;
    for (const char* password : {"primeira1", "segunda22"}) {
        EXPECT_EQ(log.find(password), std::string::npos);
        EXPECT_EQ(record.find(password), std::string::npos);
    }
}

TEST_F(AccessSectionTest, WhatTheAccessFileCannotTakeIsRefusedWithItsField) {
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        const char* body;
        int status;
        const char* field;
    };
    const Case cases[] = {
        {"not JSON", "POST", "/api/usuarios", "nome=bia", 400, ""},
        {"a name with a space", "POST", "/api/usuarios",
         R"({"nome":"bia s","papel":"operador","senha":"segredo123"})", 422, "nome"},
        {"markup for a name", "POST", "/api/usuarios",
         R"({"nome":"<img src=x>","papel":"operador","senha":"segredo123"})", 422, "nome"},
        {"no role", "POST", "/api/usuarios", R"({"nome":"bia","senha":"segredo123"})", 422, "papel"},
        {"an unknown role", "POST", "/api/usuarios", R"({"nome":"bia","papel":"dono","senha":"segredo123"})",
         422, "papel"},
        {"a short password", "POST", "/api/usuarios", R"({"nome":"bia","papel":"operador","senha":"curta"})",
         422, "senha"},
        {"a name taken", "POST", "/api/usuarios", R"({"nome":"ana","papel":"operador","senha":"segredo123"})",
         409, "nome"},
        {"a short new password", "PUT", "/api/usuarios/ana/senha", R"({"senha":"curta"})", 422, "senha"},
        {"a password for nobody", "PUT", "/api/usuarios/ninguem/senha", R"({"senha":"segredo123"})", 404,
         "nome"},
        {"the last gerente", "DELETE", "/api/usuarios/ana", "", 409, ""},
        {"a method the path does not take", "PATCH", "/api/usuarios", "{}", 405, ""},
        {"a token name taken", "POST", "/api/tokens", R"({"nome":"erp"})", 409, "nome"},
        {"a token with no name", "POST", "/api/tokens", "{}", 422, "nome"},
        {"no days", "POST", "/api/tokens", R"({"nome":"pdv","dias":0})", 422, "dias"},
        {"days in a text", "POST", "/api/tokens", R"({"nome":"pdv","dias":"30"})", 422, "dias"},
        {"a part of a day", "POST", "/api/tokens", R"({"nome":"pdv","dias":1.5})", 422, "dias"},
        {"too many days", "POST", "/api/tokens", R"({"nome":"pdv","dias":3651})", 422, "dias"},
        {"revoking a token nobody has", "DELETE", "/api/tokens/pdv", "", 404, "nome"},
    };
    const std::string before = access::AccessFile(accessPath_).read().text();
    for (const Case& c : cases) {
        const HttpAnswer answer = asErp(c.method, c.path, c.body);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_EQ(objectOf(answer).value("campo").toString().toStdString(), c.field) << c.what;
        EXPECT_FALSE(objectOf(answer).value("mensagem").toString().isEmpty()) << c.what;
    }
    EXPECT_EQ(access::AccessFile(accessPath_).read().text(), before);
    // With a second gerente, the first may go.
    ASSERT_EQ(
        asErp("POST", "/api/usuarios", R"({"nome":"caio","papel":"gerente","senha":"segredo123"})").status,
        201);
    EXPECT_EQ(asErp("DELETE", "/api/usuarios/ana").status, 200);
}

// A token is shown once, in the answer that makes it; the list names tokens without their
// secret; a revoked token opens nothing, and neither does one past its last day.
TEST_F(AccessSectionTest, ATokenMadeIsShownOnceAndRevoked) {
    const HttpAnswer made = asErp("POST", "/api/tokens", R"({"nome":"pdv","dias":1})");
    ASSERT_EQ(made.status, 201) << made.body;
    const std::string secret = objectOf(made).value("token").toString().toStdString();
    EXPECT_TRUE(secret.starts_with("cpt_")) << secret;
    EXPECT_EQ(secret.size(), 68U);
    const QString lastDay = objectOf(made).value("ultimo_dia").toString();
    EXPECT_EQ(lastDay.size(), 10);

    const HttpAnswer listed = call(withToken("GET", "/api/tokens", secret));
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_EQ(listed.body.find(secret), std::string::npos);
    const QJsonArray tokens = objectOf(listed).value("tokens").toArray();
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_TRUE(tokens[0].toObject().value("ultimo_dia").isNull());
    EXPECT_EQ(tokens[1].toObject().value("nome").toString(), "pdv");
    EXPECT_EQ(tokens[1].toObject().value("ultimo_dia").toString(), lastDay);
    EXPECT_EQ(access::AccessFile(accessPath_).read().text().find(secret), std::string::npos);

    EXPECT_EQ(asErp("DELETE", "/api/tokens/pdv").status, 200);
    EXPECT_EQ(call(withToken("GET", "/api/tokens", secret)).status, 401);
    EXPECT_EQ(asErp("GET", "/api/tokens").status, 200);
    EXPECT_EQ(accessChanges(),
              (std::vector<std::string>{"erp|token pdv criado (até " + lastDay.toStdString() + ")|127.0.0.1",
                                        "erp|token pdv revogado|127.0.0.1"}));
    const std::string record = recordText();
    EXPECT_EQ(record.find(secret), std::string::npos);
    EXPECT_EQ(document_.text().find(secret), std::string::npos);
}

}  // namespace

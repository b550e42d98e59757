// The API's OpenAPI document against the real server: it is served as the tree keeps it, to
// anyone, and every operation it describes reaches a route of the running program (an answer
// other than the gate's "no such path" or a method the path does not take).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <chrono>
#include <string>

#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/webconsole/ConsoleClient.h"

using namespace consulta::testing;
using namespace std::chrono_literals;

namespace {

QByteArray documentInTree() {
    QFile file(QStringLiteral(OPENAPI_DOCUMENT));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << OPENAPI_DOCUMENT;
    return file.readAll();
}

class ApiDocumentTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        ChildProcess made({SERVER, "--data", dir_, "--add-token", "documento"}, {}, dir_ + "/token.err");
        token_ = made.lineStartingWith("cpt_", 10s).value_or("");
        ASSERT_FALSE(token_.empty()) << readAll(dir_ + "/token.err");
        ASSERT_TRUE(exitedWith(made.waitStatus(10s), 0));
        server_.emplace(SERVER, dir_);
        port_ = server_->port();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override {
        server_.reset();
        ScratchFolderTest::TearDown();
    }

    WireAnswer call(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                    const QByteArray& type = "application/json") {
        return exchange(port_,
                        method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " +
                            QByteArray::fromStdString(token_) + "\r\nContent-Type: " + type +
                            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }

    int argc_ = 1;
    char name_[8] = "apidoc";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    std::string token_;
    std::optional<RunningServer> server_;
    quint16 port_ = 0;
};

TEST_F(ApiDocumentTest, IsServedToAnyoneAsTheTreeKeepsIt) {
    const WireAnswer answer = exchange(port_, "GET /api/openapi.json HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_EQ(answer.status, 200) << answer.head.toStdString();
    EXPECT_EQ(answer.body, documentInTree());
    EXPECT_TRUE(answer.head.contains("\r\nContent-Type: application/json; charset=utf-8"));
    EXPECT_EQ(QJsonDocument::fromJson(answer.body).object().value("openapi").toString().left(2), "3.");
}

// Each operation with its path's placeholders filled (every report named), an empty JSON body
// for a change: an answer of its route (an error of the request included) shows it is there.
TEST_F(ApiDocumentTest, EveryOperationReachesARoute) {
    const QJsonObject paths = QJsonDocument::fromJson(documentInTree()).object().value("paths").toObject();
    ASSERT_GE(paths.size(), 15);
    int reached = 0;
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        std::vector<QString> targets{path.key()};
        if (path.key().contains(QLatin1String("{relatorio}"))) {
            targets.clear();
            for (const char* report : {"nao-encontrados", "terminais", "historico-precos"}) {
                targets.push_back(
                    QString(path.key()).replace(QLatin1String("{relatorio}"), QLatin1String(report)) +
                    QStringLiteral("?de=2027-01-01&ate=2027-01-02"));
            }
        }
        for (QString& target : targets) {
            target.replace(QLatin1String("{codigo}"), QLatin1String("7890000000000"))
                .replace(QLatin1String("{nome}"), QLatin1String("ninguem"));
        }
        const QJsonObject operations = path.value().toObject();
        for (auto operation = operations.begin(); operation != operations.end(); ++operation) {
            if (operation.key() == QLatin1String("parameters")) {
                continue;
            }
            const QByteArray method = operation.key().toUpper().toLatin1();
            for (const QString& target : targets) {
                QByteArray wire = target.toUtf8();
                QByteArray body = method == "GET" || method == "DELETE" ? QByteArray() : QByteArray("{}");
                QByteArray type = "application/json";
                if (target == QLatin1String("/api/listas") && method == "POST") {
                    wire += "?nome=documento.csv";
                    body = "BarCode;Produto;Preco\r\n";
                    type = "text/csv";
                }
                const WireAnswer answer = call(method, wire, body, type);
                const std::string what = method.toStdString() + " " + wire.toStdString();
                ASSERT_NE(answer.status, 0) << what << ": no answer";
                const QString said = QJsonDocument::fromJson(answer.body)
                                         .object()
                                         .value(QStringLiteral("mensagem"))
                                         .toString();
                const bool unknown =
                    (answer.status == 404 && said == QStringLiteral("Caminho desconhecido da API.")) ||
                    answer.status == 405;
                EXPECT_FALSE(unknown) << what << ": " << answer.status << " " << said.toStdString();
                ++reached;
            }
        }
    }
    EXPECT_GE(reached, 23);  // the document's operations, every report counted
}

}  // namespace

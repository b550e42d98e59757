// /api/produtos over a real product session in a scratch folder: a change from the web goes
// through the table into the journal and the shop's record with its caller as author, waits
// while the window's operator is in a record and lands after the operator's post, is refused
// to an operador and for what the product file cannot hold; the search by code and by words.
#include "webconsole/ProductsSection.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/CodePage.h"
#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketWriter.h"
#include "host/ProductSession.h"
#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/support/RegionalFixtures.h"
#include "tests/support/TestCoreApplication.h"

using namespace consulta;
using namespace consulta::webconsole;
namespace fs = std::filesystem;

namespace {

class SettableOperator final : public host::OperatorActivity {
public:
    bool isBusy() const override { return busy; }
    bool busy = false;
};

const Caller kManager{"ana", access::Role::Manager, Caller::Kind::Session};
const Caller kOperator{"bia", access::Role::Operator, Caller::Kind::Session};
const Caller kToken{"erp-loja", access::Role::Manager, Caller::Kind::Token};

class ProductsSectionTest : public consulta::testing::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        path_ = dir_ + "/DBProdutos.xml";
        catalogue::ProductData data;
        data.append({4, "2000000000015", "CAF\xC9 PIL\xC3O 500G", 12.9});
        data.append({4, "2000000000022", "LEITE INTEGRAL", 4.99});
        data.append({4, "2000000000039", "P\xC3O DE QUEIJO", 0.5});
        data.append({4, "7891000100103", "CAFETEIRA", 89.9});
        data.changeLog = {{1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}};
        std::ofstream(path_, std::ios::binary) << catalogue::xmlpacket::write(data);
        open();
    }

    void open() {
        section_.reset();
        session_ = std::make_unique<host::ProductSession>(catalogue::ProductFile(path_),
                                                          std::span<const unsigned char>{});
        ASSERT_TRUE(session_->claim());
        session_->open(consulta::testing::brazilianSettings());
        session_->setNoticeSink([](const QString&) {});
        section_ = std::make_unique<ProductsSection>(
            *session_, operator_, [](const std::function<void()>& slot) { slot(); }, bound_);
    }

    // The answer once it comes, or nullopt when none came within `wait`.
    std::optional<HttpAnswer> ask(const std::string& method, const std::string& target,
                                  const std::string& body = {}, const Caller& caller = kManager,
                                  int wait = 5000) {
        const std::string wire =
            method + " /api/" + target +
            " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
            body;
        readers_.push_back(std::make_unique<http::RequestReader>(ConnectionLimits{}.request));
        http::RequestReader& reader = *readers_.back();
        EXPECT_EQ(reader.feed(wire), http::RequestReader::State::Complete) << wire;
        const std::string_view path = reader.path().substr(std::string_view("/api/").size());
        auto answer = std::make_shared<std::optional<HttpAnswer>>();
        pending_ = answer;
        const PeerRequest peer{reader, QHostAddress::LocalHost};
        const ApiRequest request{peer, caller, reader.method(), path, reader.query()};
        EXPECT_TRUE(section_->answer(request, [answer](const HttpAnswer& given) { *answer = given; }));
        waitFor([&] { return answer->has_value(); }, wait);
        return *answer;
    }

    HttpAnswer call(const std::string& method, const std::string& target, const std::string& body = {},
                    const Caller& caller = kManager) {
        const std::optional<HttpAnswer> answer = ask(method, target, body, caller);
        EXPECT_TRUE(answer.has_value()) << method << " " << target;
        return answer.value_or(HttpAnswer::text(0, ""));
    }

    static void waitFor(const std::function<bool()>& done, int milliseconds) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    static QJsonObject objectOf(const HttpAnswer& answer) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
    }

    std::optional<std::u16string> descriptionOf(const std::string& barcode) const {
        const std::optional<std::uint32_t> version = session_->table().versionOfBarcode(barcode);
        if (!version) {
            return std::nullopt;
        }
        const catalogue::VersionValues values = session_->table().storedData().version(*version);
        return catalogue::codepage::toUtf16(values.description.value_or(""));
    }

    std::optional<double> priceOf(const std::string& barcode) const {
        const std::optional<std::uint32_t> version = session_->table().versionOfBarcode(barcode);
        return version ? session_->table().storedData().version(*version).price : std::nullopt;
    }

    void TearDown() override {
        section_.reset();
        session_.reset();
        ScratchFolderTest::TearDown();
    }

    // The shop's record's lines of product changes that hold `text`, in order.
    std::vector<std::string> changeLines(const std::string& text) const {
        session_->record().writer().flush();
        std::vector<std::string> found;
        for (const auto& day : fs::directory_iterator(dir_ + "/registro")) {
            std::ifstream in(day.path());
            for (std::string line; std::getline(in, line);) {
                if (line.find(";produto ") != std::string::npos && line.find(text) != std::string::npos) {
                    found.push_back(line);
                }
            }
        }
        return found;
    }

    consulta::testing::TestCoreApplication app_;
    std::string path_;
    SettableOperator operator_;
    std::chrono::milliseconds bound_{3000};
    std::unique_ptr<host::ProductSession> session_;
    std::unique_ptr<ProductsSection> section_;
    std::vector<std::unique_ptr<http::RequestReader>> readers_;
    std::shared_ptr<std::optional<HttpAnswer>> pending_;
};

// The change is in the table, on disk in the journal (a run killed right after it finds it
// again) and in the record with the caller as author; the window's current record stays.
TEST_F(ProductsSectionTest, APutChangesTheTableTheJournalAndTheRecordWithItsAuthor) {
    catalogue::ProductTable& table = session_->table();
    table.moveTo(2);
    const HttpAnswer answer =
        call("PUT", "produtos/2000000000022", R"({"descricao":"LEITE DESNATADO","preco":"5,49"})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.contentType, "application/json; charset=utf-8");
    const QJsonObject product = objectOf(answer);
    EXPECT_EQ(product.value("codigo").toString(), QStringLiteral("2000000000022"));
    EXPECT_EQ(product.value("descricao").toString(), QStringLiteral("LEITE DESNATADO"));
    EXPECT_DOUBLE_EQ(product.value("preco").toDouble(), 5.49);
    EXPECT_EQ(table.currentRow(), 2U);
    EXPECT_EQ(table.rowCount(), 4U);
    const std::vector<std::string> lines = changeLines(";ana;");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("2000000000022"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("LEITE DESNATADO"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("4,99"), std::string::npos) << lines[0];  // the price before
    // Dropped without a save, as a kill leaves it: the journal brings the change back.
    open();
    EXPECT_EQ(descriptionOf("2000000000022"), u"LEITE DESNATADO");
    EXPECT_EQ(priceOf("2000000000022"), 5.49);
}

// A code the table lacks is inserted (201) and then found; a delete takes it away and a second
// delete finds nothing; a token's name is the author.
TEST_F(ProductsSectionTest, InsertThenDeleteAndADeleteOfAMissingCode) {
    const HttpAnswer inserted =
        call("PUT", "produtos/789123", R"({"descricao":"SUCO DE UVA","preco":7.5})", kToken);
    ASSERT_EQ(inserted.status, 201) << inserted.body;
    EXPECT_EQ(session_->table().rowCount(), 5U);
    EXPECT_EQ(objectOf(call("GET", "produtos/789123")).value("descricao").toString(),
              QStringLiteral("SUCO DE UVA"));
    const HttpAnswer deleted = call("DELETE", "produtos/789123", {}, kToken);
    EXPECT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(objectOf(deleted).value("mensagem").toString(), QStringLiteral("Produto excluído."));
    EXPECT_EQ(session_->table().rowCount(), 4U);
    const HttpAnswer missing = call("DELETE", "produtos/789123", {}, kToken);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(objectOf(missing).value("mensagem").toString(),
              QStringLiteral("Código do produto não consta na Base de Dados."));
    EXPECT_EQ(call("GET", "produtos/789123").status, 404);
    const std::vector<std::string> lines = changeLines(";erp-loja;");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find(";produto incluído;"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(";produto excluído;"), std::string::npos) << lines[1];
    open();
    EXPECT_EQ(session_->table().rowCount(), 4U);
}

TEST_F(ProductsSectionTest, AnOperadorMayLookButNotChange) {
    EXPECT_EQ(call("GET", "produtos?busca=leite", {}, kOperator).status, 200);
    EXPECT_EQ(call("GET", "produtos/2000000000022", {}, kOperator).status, 200);
    const HttpAnswer put = call("PUT", "produtos/2000000000022", R"({"descricao":"X","preco":1})", kOperator);
    EXPECT_EQ(put.status, 403);
    EXPECT_FALSE(objectOf(put).value("mensagem").toString().isEmpty());
    EXPECT_EQ(call("DELETE", "produtos/2000000000022", {}, kOperator).status, 403);
    EXPECT_EQ(session_->table().changeCount(), 0U);
}

// What the product file cannot hold, or is not a price, is refused with the field at fault and
// nothing changes.
TEST_F(ProductsSectionTest, WhatIsNotAProductIsRefusedWithItsField) {
    struct Case {
        std::string target;
        std::string body;
        int status;
        std::string field;
        std::string message;  // part of it
    };
    const std::vector<Case> cases = {
        {"produtos/2000000000022", R"({"descricao":"LEITE","preco":"abc"})", 422, "preco",
         "Preço \"abc\" não é um preço em reais e centavos."},
        {"produtos/2000000000022", R"({"descricao":"LEITE","preco":-1})", 422, "preco", "não é um preço"},
        {"produtos/2000000000022", R"({"descricao":"LEITE","preco":1.234})", 422, "preco", "1.234"},
        {"produtos/2000000000022", R"({"descricao":"LEITE","preco":"1.234,5"})", 422, "preco",
         "não é um preço"},
        {"produtos/2000000000022", R"({"descricao":"LEITE","preco":"1e3"})", 422, "preco", "não é um preço"},
        {"produtos/2000000000022", R"({"descricao":"LEITE"})", 422, "preco", "Informe o preço"},
        {"produtos/2000000000022", R"({"descricao":"LEITE","preco":true})", 422, "preco", "não é um preço"},
        {"produtos/2000000000022", R"({"descricao":"","preco":1})", 422, "descricao", "Informe a descrição"},
        {"produtos/2000000000022", R"({"descricao":"   ","preco":1})", 422, "descricao",
         "Informe a descrição"},
        {"produtos/2000000000022", R"({"preco":1})", 422, "descricao", "Informe a descrição"},
        {"produtos/2000000000022", R"({"descricao":7,"preco":1})", 422, "descricao", "Informe a descrição"},
        {"produtos/2000000000022", R"({"descricao":"LEITE\u0001","preco":1})", 422, "descricao",
         "caractere de controle (U+0001)"},
        {"produtos/2000000000022", R"({"descricao":"LEITE \u6F22","preco":1})", 422, "descricao",
         "não guarda"},
        {"produtos/2000000000022", R"({"descricao":"LEITE LONGA VIDA INTEGRAL 1 LITRO CX","preco":1})", 422,
         "descricao", "mais de 20 caracteres"},
        {"produtos/12%01", R"({"descricao":"LEITE","preco":1})", 422, "codigo", "caractere de controle"},
        {"produtos/12345678901234", R"({"descricao":"LEITE","preco":1})", 422, "codigo", "mais de 13"},
        {"produtos/%20", R"({"descricao":"LEITE","preco":1})", 422, "codigo", "Informe o código"},
        {"produtos/2000000000022", "descricao=LEITE", 400, "", "JSON"},
    };
    for (const Case& each : cases) {
        const HttpAnswer answer = call("PUT", each.target, each.body);
        EXPECT_EQ(answer.status, each.status) << each.body;
        const QJsonObject error = objectOf(answer);
        EXPECT_EQ(error.value("campo").toString().toStdString(), each.field) << each.body;
        EXPECT_NE(error.value("mensagem").toString().toStdString().find(each.message), std::string::npos)
            << each.body << " -> " << answer.body;
    }
    EXPECT_EQ(session_->table().changeCount(), 0U);
}

TEST_F(ProductsSectionTest, APriceComesAsANumberOrADecimalTextWithACommaOrAPoint) {
    const std::vector<std::pair<std::string, double>> cases = {{"12.9", 12.9},      {"\"12,90\"", 12.9},
                                                               {"\"12.90\"", 12.9}, {"\" 7 \"", 7.0},
                                                               {"0", 0.0},          {"\"0,05\"", 0.05}};
    for (const auto& [price, expected] : cases) {
        const HttpAnswer answer =
            call("PUT", "produtos/2000000000039", R"({"descricao":"PAO","preco":)" + price + "}");
        EXPECT_EQ(answer.status, 200) << price << " " << answer.body;
        EXPECT_EQ(priceOf("2000000000039"), expected) << price;
        EXPECT_DOUBLE_EQ(objectOf(answer).value("preco").toDouble(), expected) << price;
    }
}

// The operator is in the record: the web's change waits, unanswered, and is made after the
// operator's post, so it is the later one that holds; both are in the record, in that order.
TEST_F(ProductsSectionTest, AChangeWhileTheOperatorIsBusyWaitsAndLandsAfterThePost) {
    catalogue::ProductTable& table = session_->table();
    table.moveTo(1);
    table.edit();
    table.setFieldText(catalogue::ProductField::Price, u"4,79");
    operator_.busy = true;
    const std::optional<HttpAnswer> early = ask(
        "PUT", "produtos/2000000000022", R"({"descricao":"LEITE INTEGRAL","preco":"5,19"})", kManager, 700);
    EXPECT_FALSE(early.has_value());
    EXPECT_EQ(table.changeCount(), 0U);
    table.post();
    operator_.busy = false;
    waitFor([this] { return pending_->has_value(); }, 3000);
    ASSERT_TRUE(pending_->has_value());
    EXPECT_EQ((*pending_)->status, 200) << (*pending_)->body;
    EXPECT_EQ(priceOf("2000000000022"), 5.19);
    EXPECT_EQ(table.changeCount(), 2U);
    const std::vector<std::string> lines = changeLines(";2000000000022;");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_NE(lines[0].find(";operador;"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(";ana;"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("4,79"), std::string::npos) << lines[1];  // the operator's, before
}

// An operator who stays in the record past the bound: the caller is told and nothing changes.
TEST_F(ProductsSectionTest, AChangeThatWaitsPastItsBoundIsDroppedAndSaidSo) {
    bound_ = std::chrono::milliseconds(300);
    open();
    operator_.busy = true;
    const HttpAnswer answer = call("DELETE", "produtos/2000000000022");
    EXPECT_EQ(answer.status, 503);
    EXPECT_NE(objectOf(answer).value("mensagem").toString().indexOf(QStringLiteral("nada foi alterado")), -1);
    operator_.busy = false;
    waitFor([] { return false; }, 400);
    EXPECT_EQ(session_->table().rowCount(), 4U);
}

TEST_F(ProductsSectionTest, SearchByCodeOrWordsOverTheWholeTable) {
    struct Case {
        std::string query;
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases = {
        {"busca=2000000000022", {"2000000000022"}},
        {"busca=20000", {"2000000000015", "2000000000022", "2000000000039"}},
        {"busca=caf%C3%A9", {"2000000000015", "7891000100103"}},  // UTF-8, accents dropped
        {"busca=pao+queijo", {"2000000000039"}},
        {"busca=queijo%20p%C3%A3o", {"2000000000039"}},
        {"busca=arroz", {}},
        {"busca=cafe&limite=1", {"2000000000015"}},
    };
    for (const Case& each : cases) {
        const HttpAnswer answer = call("GET", "produtos?" + each.query);
        ASSERT_EQ(answer.status, 200) << each.query;
        const QJsonObject found = objectOf(answer);
        std::vector<std::string> codes;
        for (const QJsonValue product : found.value("produtos").toArray()) {
            codes.push_back(product.toObject().value("codigo").toString().toStdString());
        }
        EXPECT_EQ(codes, each.codes) << each.query;
    }
    const QJsonObject capped = objectOf(call("GET", "produtos?busca=cafe&limite=1"));
    EXPECT_EQ(capped.value("total").toInt(), 2);
    const QJsonObject product = objectOf(call("GET", "produtos/2000000000015"));
    EXPECT_EQ(product.value("descricao").toString(), QStringLiteral("CAFÉ PILÃO 500G"));
    EXPECT_DOUBLE_EQ(product.value("preco").toDouble(), 12.9);
    EXPECT_EQ(call("GET", "produtos?limite=0").status, 422);
}

// A description that looks like markup is a text like any other, kept and given back as it was.
TEST_F(ProductsSectionTest, ADescriptionWithMarkupIsKeptAsText) {
    const std::string markup = R"(<img src=x>&amp;)";
    const HttpAnswer answer =
        call("PUT", "produtos/2000000000022", R"({"descricao":")" + markup + R"(","preco":1})");
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(objectOf(call("GET", "produtos/2000000000022")).value("descricao").toString().toStdString(),
              markup);
}

}  // namespace

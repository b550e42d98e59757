// The console's lists and reports over real parts in a scratch folder: an import folder over a
// table in memory, the shop's record on disk, the routes in front with a gerente's token and an
// operador's session. A list sent lands in importar/ and its verdict is the answer; the reports
// are the record's, for the period asked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "access/AccessFile.h"
#include "access/ApiToken.h"
#include "access/PasswordHash.h"
#include "audit/AuditLine.h"
#include "audit/AuditReader.h"
#include "audit/AuditTime.h"
#include "audit/AuditTrail.h"
#include "audit/Reports.h"
#include "catalogue/ProductTable.h"
#include "host/ImportFolder.h"
#include "host/OperatorActivity.h"
#include "http/BodySpool.h"
#include "service/ActivityLog.h"
#include "tests/catalogue/ScratchFolderTest.h"
#include "tests/support/MemoryLog.h"
#include "tests/support/TestCoreApplication.h"
#include "webconsole/ConsoleRoutes.h"
#include "webconsole/ListsSection.h"
#include "webconsole/ReportsSection.h"

using namespace consulta;
using namespace consulta::webconsole;
namespace fs = std::filesystem;

namespace {

constexpr const char* kHost = "localhost:9103";
constexpr const char* kOrigin = "https://localhost:9103";
constexpr const char* kPassword = "segredo123";
const std::string kHeader = "BarCode;Produto;Preco\r\n";

struct Call {
    std::string method = "GET";
    std::string target;
    std::string body;
    bool asManager = true;  // the gerente's token, else the operador's session
    bool streamed = false;  // its body written to a file as it comes, as the port does for lists
};

// The operator at the window, in the middle of a record or not.
class SwitchedOperator final : public host::OperatorActivity {
public:
    bool isBusy() const override { return busy; }
    bool busy = false;
};

struct Answer {
    int status = 0;
    std::string body;
    QJsonObject json;
    HttpAnswer whole;
};

class ListsAndReportsTest : public consulta::testing::ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        catalogue::ProductData data;
        data.append({0, "2000000000015", "CAFE", 12.9});
        data.append({0, "2000000000022", "LEITE", 4.99});
        table_.open(std::move(data));
        record_ = audit::AuditTrail::besideProductFile(dir_);
        table_.setChangeListener(record_.get());
        folder_.emplace(table_, activity_, operator_, importar(), host::ImportFolder::Limits{});
        ASSERT_TRUE(folder_->start());
        const std::string accessPath = dir_ + "/" + access::AccessFile::kFileName;
        token_ = access::apitoken::make();
        const std::string hash = access::passwordhash::hash(kPassword);
        access::AccessFile(accessPath).update([&](access::AccessList& list) {
            list.addUser({"rui", access::Role::Operator, hash, 0});
            list.addToken({"caixa", access::apitoken::digestOf(token_), std::nullopt});
        });
        routes_.emplace(accessPath, activity_);
        routes_->addSection(std::make_unique<ListsSection>(*folder_, record_.get(), activity_,
                                                           host::SlotGuard{}, verdictWait_));
        routes_->addSection(
            std::make_unique<ReportsSection>(recordFolder(), record_.get(), host::SlotGuard{}));
        signInOperator();
    }
    void TearDown() override {
        routes_.reset();
        folder_.reset();
        table_.setChangeListener(nullptr);
        record_.reset();
        ScratchFolderTest::TearDown();
    }

    std::string importar() const { return dir_ + "/importar"; }
    std::string recordFolder() const { return audit::AuditTrail::folderBeside(dir_); }

    Answer call(const Call& call) {
        std::string wire = call.method + " " + call.target + " HTTP/1.1\r\nHost: " + kHost + "\r\n";
        if (call.asManager) {
            wire += "Authorization: Bearer " + token_ + "\r\n";
        } else {
            wire += "Cookie: " + cookie_ + "\r\nOrigin: " + kOrigin + "\r\nX-CSRF-Token: " + csrf_ + "\r\n";
        }
        wire += "Content-Length: " + std::to_string(call.body.size()) + "\r\n\r\n" + call.body;
        http::RequestReader::SpoolChoice spooled;
        if (call.streamed) {
            spooled = [this](const http::RequestReader&) {
                return std::make_unique<http::BodySpool>(dir_, std::size_t(64) << 20);
            };
        }
        http::RequestReader reader(ConnectionLimits{}.request, spooled);
        EXPECT_EQ(reader.feed(wire), http::RequestReader::State::Complete) << wire;
        std::optional<HttpAnswer> given;
        routes_->answer(PeerRequest{reader, QHostAddress(QStringLiteral("127.0.0.1"))},
                        [&given](const HttpAnswer& answer) { given = answer; });
        QElapsedTimer waited;
        waited.start();
        while (!given && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
        EXPECT_TRUE(given.has_value()) << call.method << " " << call.target;
        Answer answer;
        if (given) {
            answer = {given->status, given->body,
                      QJsonDocument::fromJson(QByteArray::fromStdString(given->body)).object(), *given};
        }
        return answer;
    }

    void signInOperator() {
        const Call form{"POST", "/entrar", "usuario=rui&senha=" + std::string(kPassword), false};
        cookie_.clear();
        csrf_.clear();
        const Answer signedIn = call(form);
        ASSERT_EQ(signedIn.status, 303);
        for (const auto& [name, value] : signedIn.whole.headers) {
            if (name == "Set-Cookie") {
                cookie_ = value.substr(0, value.find(';'));
            }
        }
        const std::string page = call(Call{"GET", "/", "", false}).body;
        const std::string mark = "name=\"csrf-token\" content=\"";
        ASSERT_NE(page.find(mark), std::string::npos);
        csrf_ = page.substr(page.find(mark) + mark.size(), 64);
    }

    std::optional<double> priceOf(std::u16string_view barcode) {
        return table_.find(barcode) ? table_.currentPrice() : std::nullopt;
    }

    // The files in `folder`, hidden ones too, not its folders.
    std::vector<std::string> filesIn(const std::string& folder) const {
        std::vector<std::string> names;
        if (fs::is_directory(folder)) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.is_regular_file()) {
                    names.push_back(entry.path().filename().string());
                }
            }
        }
        return names;
    }

    std::vector<audit::AuditEntry> recordEntries() {
        record_->writer().flush();
        std::vector<audit::AuditEntry> entries;
        audit::auditreader::readFolder(recordFolder(), {},
                                       [&](const audit::AuditEntry& entry) { entries.push_back(entry); });
        return entries;
    }

    // Longer than the program's wait, so a slow machine's settle still gives the verdict.
    std::chrono::milliseconds verdictWait_{15000};
    consulta::testing::TestCoreApplication app_;
    catalogue::ProductTable table_;
    consulta::testing::MemoryLogDocument log_;
    service::ActivityLog activity_{log_};
    SwitchedOperator operator_;
    std::optional<host::ImportFolder> folder_;
    std::unique_ptr<audit::AuditTrail> record_;
    std::optional<ConsoleRoutes> routes_;
    std::string token_;
    std::string cookie_;
    std::string csrf_;
};

// Its last line without a line end, as a hand-made list often is: the whole body is the list.
TEST_F(ListsAndReportsTest, AListSentLandsInImportarAndItsCountsAreTheAnswer) {
    const std::string list = kHeader +
                             "2000000000015;CAFE;13,50\r\n2000000000022;LEITE;4,99\r\n"
                             "2000000000039;ARROZ;20,00";
    const Answer sent = call({"POST", "/api/listas?nome=pre%C3%A7os.csv", list});
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json["situacao"].toString(), "aplicada");
    EXPECT_EQ(sent.json["arquivo"].toString(), QStringLiteral("preços.csv"));
    const QJsonObject counts = sent.json["contagens"].toObject();
    EXPECT_EQ(counts["produtos"].toInt(), 3);
    EXPECT_EQ(counts["novos"].toInt(), 1);
    EXPECT_EQ(counts["alterados"].toInt(), 1);
    EXPECT_EQ(counts["excluidos"].toInt(), 0);
    EXPECT_TRUE(
        sent.json["mensagem"].toString().startsWith(QStringLiteral("Importado preços.csv: 3 produtos")))
        << sent.body;
    EXPECT_EQ(priceOf(u"2000000000015"), 13.5);

    // It took the folder's own path: moved into processados/, nothing of its sending left behind.
    EXPECT_EQ(filesIn(importar()), std::vector<std::string>{});
    const std::vector<std::string> applied = filesIn(importar() + "/processados");
    ASSERT_EQ(applied.size(), 1U);
    EXPECT_TRUE(applied[0].ends_with("-preços.csv")) << applied[0];

    const Answer listed = call({"GET", "/api/listas", ""});
    ASSERT_EQ(listed.status, 200);
    const QJsonArray lists = listed.json["listas"].toArray();
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].toObject()["arquivo"].toString(), QStringLiteral("preços.csv"));
    EXPECT_EQ(lists[0].toObject()["contagens"].toObject()["alterados"].toInt(), 1);

    // The sender is in the shop's record and the log; the list's changes name the list.
    bool sentLine = false;
    bool changeByList = false;
    for (const audit::AuditEntry& entry : recordEntries()) {
        if (entry[audit::Column::Event] == audit::eventname::kListSent) {
            sentLine = true;
            EXPECT_EQ(entry[audit::Column::Author], "caixa");
            EXPECT_EQ(entry[audit::Column::Description], "preços.csv");
            EXPECT_EQ(entry[audit::Column::Terminal], "127.0.0.1");
        }
        if (entry[audit::Column::Event] == audit::eventname::kProductModified) {
            changeByList = entry[audit::Column::Author] == "preços.csv";
        }
    }
    EXPECT_TRUE(sentLine);
    EXPECT_TRUE(changeByList);
    EXPECT_NE(log_.text().find("Console web: caixa enviou a lista preços.csv"), std::string::npos)
        << log_.text();
}

// A list larger than the port holds in memory comes as the file the port streamed it to.
TEST_F(ListsAndReportsTest, AStreamedListLargerThanABodyInMemoryIsTakenWhole) {
    std::string list = kHeader;
    const std::size_t products = 50000;
    for (std::size_t product = 1; product <= products; ++product) {
        std::string code = "2100000" + std::to_string(100000 + product).substr(1);
        int sum = 0;
        for (std::size_t digit = 0; digit < code.size(); ++digit) {
            sum += (code[digit] - '0') * (digit % 2 == 0 ? 1 : 3);
        }
        code += static_cast<char>('0' + (10 - sum % 10) % 10);
        list += code + ";PRODUTO " + std::to_string(product) + ";1,00" + (product < products ? "\r\n" : "");
    }
    ASSERT_GT(list.size(), ConnectionLimits{}.request.maxBody);
    Call streamed{"POST", "/api/listas?nome=alteracoes-grande.csv", list};
    streamed.streamed = true;
    const Answer sent = call(streamed);
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json["contagens"].toObject()["novos"].toInt(), static_cast<int>(products));
    EXPECT_EQ(sent.json["total_avisos"].toInt(), 0) << sent.body;
    const std::vector<std::string> applied = filesIn(importar() + "/processados");
    ASSERT_EQ(applied.size(), 1U);
    EXPECT_EQ(fs::file_size(importar() + "/processados/" + applied[0]), list.size() + 2);  // its line end
    EXPECT_EQ(filesIn(importar()), std::vector<std::string>{});
}

TEST_F(ListsAndReportsTest, ARefusedListAnswersWithItsReasons) {
    const std::string list = kHeader + "2000000000015;CAFE;barato\r\n2000000000022;LEITE;\r\n";
    const Answer sent = call({"POST", "/api/listas?nome=ruim.csv", list});
    ASSERT_EQ(sent.status, 422) << sent.body;
    EXPECT_EQ(sent.json["campo"].toString(), "arquivo");
    EXPECT_EQ(sent.json["situacao"].toString(), "recusada");
    EXPECT_TRUE(sent.json["contagens"].isNull());
    EXPECT_TRUE(sent.json["motivo"].toString().startsWith(QStringLiteral("linha 2"))) << sent.body;
    EXPECT_TRUE(sent.json["mensagem"].toString().startsWith(QStringLiteral("Recusado ruim.csv: linha 2")))
        << sent.body;
    EXPECT_TRUE(sent.json["relatorio"].toString().startsWith(QStringLiteral("recusados/"))) << sent.body;
    const QJsonArray refusals = sent.json["recusas"].toArray();
    ASSERT_GE(refusals.size(), 1);
    EXPECT_EQ(refusals[0].toObject()["linha"].toInt(), 2);
    EXPECT_EQ(sent.json["total_recusas"].toInt(), refusals.size());
    EXPECT_EQ(filesIn(importar() + "/recusados").size(), 2U);  // the list and its report
    EXPECT_EQ(priceOf(u"2000000000015"), 12.9);
}

// Nothing of these reaches the folder, or anywhere past it.
TEST_F(ListsAndReportsTest, AListTheFolderMustNotTakeIsRefusedAtTheDoor) {
    std::ofstream(importar() + "/espera.csv") << kHeader << "2000000000015;CAFE;1";  // still being written
    const std::string list = kHeader + "2000000000015;CAFE;13,50\r\n";
    struct Case {
        const char* what;
        Call call;
        int status;
        const char* field;
    };
    const Case cases[] = {
        {"a path up", {"POST", "/api/listas?nome=..%2Ffora.csv", list}, 422, "nome"},
        {"a folder below", {"POST", "/api/listas?nome=sub%2Flista.csv", list}, 422, "nome"},
        {"another ending", {"POST", "/api/listas?nome=lista.txt", list}, 422, "nome"},
        {"a hidden name", {"POST", "/api/listas?nome=.enviando-lista.csv", list}, 422, "nome"},
        {"no name", {"POST", "/api/listas", list}, 422, "nome"},
        {"a line break in the name", {"POST", "/api/listas?nome=a%0Ab.csv", list}, 422, "nome"},
        {"an empty file", {"POST", "/api/listas?nome=vazia.csv", ""}, 422, "arquivo"},
        {"a name waiting in the folder", {"POST", "/api/listas?nome=espera.csv", list}, 409, "nome"},
        {"an operador", {"POST", "/api/listas?nome=lista.csv", list, false}, 403, ""},
        {"a list replaced", {"PUT", "/api/listas", list}, 405, ""},
    };
    for (const Case& c : cases) {
        const Answer answer = call(c.call);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
        EXPECT_EQ(answer.json["campo"].toString().toStdString(), c.field) << c.what;
    }
    EXPECT_EQ(filesIn(importar()), std::vector<std::string>{"espera.csv"});
    EXPECT_FALSE(fs::exists(dir_ + "/fora.csv"));
    std::ifstream waiting(importar() + "/espera.csv");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(waiting), {}), kHeader + "2000000000015;CAFE;1");
    // An operador still sees the lists.
    EXPECT_EQ(call({"GET", "/api/listas", "", false}).status, 200);
}

// The record holds its lines up to a second before they reach the day file: a report asked
// right after a scan still has it.
TEST_F(ListsAndReportsTest, AScanOfAMomentAgoIsInTodaysReport) {
    service::AnsweredQuery query;
    query.address = u"10.0.0.9";
    query.socket = 7;
    query.barcode = u"7899999999991";
    record_->queryAnswered(query);
    const Answer report = call({"GET", "/api/relatorios/nao-encontrados", "", false});
    ASSERT_EQ(report.status, 200) << report.body;
    const QJsonArray rows = report.json["linhas"].toArray();
    ASSERT_EQ(rows.size(), 1) << report.body;
    EXPECT_EQ(rows[0].toArray()[0].toString(), "7899999999991");
    EXPECT_EQ(rows[0].toArray()[4].toString(), "10.0.0.9");
}

class ListsWhileTheOperatorEdits : public ListsAndReportsTest {
protected:
    ListsWhileTheOperatorEdits() { verdictWait_ = std::chrono::milliseconds(1500); }
};

// A list sent takes the path of any list: it waits for the operator's post, and the answer
// does not wait that long; it shows among the lists once applied.
TEST_F(ListsWhileTheOperatorEdits, AListSentWaitsForThePostAndTheAnswerSaysItIsWaiting) {
    operator_.busy = true;
    const Answer sent =
        call({"POST", "/api/listas?nome=alteracoes.csv", kHeader + "2000000000015;CAFE;13,50\r\n"});
    ASSERT_EQ(sent.status, 202) << sent.body;
    EXPECT_EQ(sent.json["arquivo"].toString(), "alteracoes.csv");
    EXPECT_TRUE(sent.json["mensagem"].toString().contains(QStringLiteral("está em importar/"))) << sent.body;
    EXPECT_EQ(filesIn(importar()), std::vector<std::string>{"alteracoes.csv"});
    EXPECT_EQ(call({"GET", "/api/listas", ""}).json["listas"].toArray().size(), 0);

    QElapsedTimer waited;
    waited.start();
    while (log_.text().find("Importação de alteracoes.csv aguardando") == std::string::npos &&
           waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    EXPECT_EQ(priceOf(u"2000000000015"), 12.9);
    operator_.busy = false;
    QJsonArray lists;
    waited.restart();
    while (lists.isEmpty() && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        lists = call({"GET", "/api/listas", ""}).json["listas"].toArray();
    }
    ASSERT_EQ(lists.size(), 1);
    EXPECT_EQ(lists[0].toObject()["situacao"].toString(), "aplicada");
    EXPECT_EQ(priceOf(u"2000000000015"), 13.5);
    EXPECT_NE(log_.text().find("Importação de alteracoes.csv aguardando"), std::string::npos) << log_.text();
}

audit::AuditEntry answered(std::string time, std::string terminal, std::string barcode, bool found) {
    audit::AuditEntry entry;
    entry[audit::Column::Time] = std::move(time);
    entry[audit::Column::Event] = audit::eventname::kAnswer;
    entry[audit::Column::Terminal] = std::move(terminal);
    entry[audit::Column::Socket] = "5";
    entry[audit::Column::Barcode] = std::move(barcode);
    entry[audit::Column::Result] = found ? audit::kFound : audit::kNotFound;
    if (found) {
        entry[audit::Column::Description] = "CAFE";
        entry[audit::Column::Price] = "12,9";
    }
    return entry;
}

class ReportsOverKnownDays : public ListsAndReportsTest {
protected:
    void SetUp() override {
        ListsAndReportsTest::SetUp();
        writeDay("2026-12-20", {answered("2026-12-20 08:01:00.000 -03:00", "10.0.0.7", "404", false),
                                answered("2026-12-20 08:02:00.000 -03:00", "10.0.0.7", "789", true)});
        audit::AuditEntry change;
        change[audit::Column::Time] = "2026-12-21 10:00:00.000 -03:00";
        change[audit::Column::Event] = audit::eventname::kProductModified;
        change[audit::Column::Barcode] = change[audit::Column::OldBarcode] = "789";
        change[audit::Column::Description] = change[audit::Column::OldDescription] = "CAFE";
        change[audit::Column::Price] = "13,5";
        change[audit::Column::OldPrice] = "12,9";
        change[audit::Column::Author] = "ana";
        writeDay("2026-12-21",
                 {answered("2026-12-21 09:00:00.000 -03:00", "10.0.0.8", "404", false),
                  answered("2026-12-21 09:30:00.000 -03:00", "10.0.0.8", "=1+1", false), change});
    }

    void writeDay(const std::string& day, const std::vector<audit::AuditEntry>& entries) const {
        std::string text = audit::auditline::fileOpening();
        for (const audit::AuditEntry& entry : entries) {
            audit::auditline::append(text, entry);
        }
        std::ofstream(recordFolder() + "/" + day + ".csv", std::ios::binary) << text;
    }

    static std::vector<std::vector<std::string>> rowsOf(const Answer& answer) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& row : answer.json["linhas"].toArray()) {
            std::vector<std::string> cells;
            for (const auto& cell : row.toArray()) {
                cells.push_back(cell.toString().toStdString());
            }
            rows.push_back(cells);
        }
        return rows;
    }
};

TEST_F(ReportsOverKnownDays, EachReportCoversThePeriodAsked) {
    const Answer notFound =
        call({"GET", "/api/relatorios/nao-encontrados?de=2026-12-20&ate=2026-12-21", "", false});
    ASSERT_EQ(notFound.status, 200) << notFound.body;
    EXPECT_EQ(notFound.json["colunas"].toArray().first().toString(), QStringLiteral("Código"));
    const auto rows = rowsOf(notFound);
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ((std::vector<std::string>{rows[0][0], rows[0][1]}), (std::vector<std::string>{"404", "2"}));
    EXPECT_EQ(rows[1][0], "=1+1");  // on screen as it was scanned; the spreadsheet guards it
    EXPECT_EQ(rows[0][4], "10.0.0.7, 10.0.0.8");

    const Answer oneDay = call({"GET", "/api/relatorios/nao-encontrados?de=2026-12-20&ate=2026-12-20", ""});
    ASSERT_EQ(rowsOf(oneDay).size(), 1U);
    EXPECT_EQ(rowsOf(oneDay)[0][1], "1");

    const Answer terminals = call({"GET", "/api/relatorios/terminais?de=2026-12-20&ate=2026-12-21", ""});
    ASSERT_EQ(rowsOf(terminals).size(), 2U);
    EXPECT_EQ(rowsOf(terminals)[1][0], "10.0.0.8");
    EXPECT_EQ(rowsOf(terminals)[1][1], "2");

    const Answer prices =
        call({"GET", "/api/relatorios/historico-precos?de=2026-12-20&ate=2026-12-21&codigo=789", ""});
    const auto history = rowsOf(prices);
    ASSERT_EQ(history.size(), 2U);
    EXPECT_EQ(history[1][1], "produto alterado");
    EXPECT_EQ(history[1][5], "13,5");
    EXPECT_EQ(history[1][8], "ana");
}

TEST_F(ReportsOverKnownDays, TheSpreadsheetIsTheOneTheToolWrites) {
    const Answer sheet =
        call({"GET", "/api/relatorios/nao-encontrados?de=2026-12-20&ate=2026-12-21&formato=csv", "", false});
    ASSERT_EQ(sheet.status, 200);
    EXPECT_EQ(sheet.whole.contentType, "text/csv; charset=utf-8");
    bool attachment = false;
    for (const auto& [name, value] : sheet.whole.headers) {
        attachment =
            attachment || (name == "Content-Disposition" &&
                           value == "attachment; filename=\"nao-encontrados-2026-12-20-a-2026-12-21.csv\"");
    }
    EXPECT_TRUE(attachment);
    const audit::auditreader::DayRange days{audit::audittime::parseDay("2026-12-20"),
                                            audit::audittime::parseDay("2026-12-21")};
    EXPECT_EQ(sheet.body, audit::reports::notFound(recordFolder(), days).table.spreadsheet());
    EXPECT_NE(sheet.body.find("\r\n'=1+1;1;"), std::string::npos) << sheet.body;
}

TEST_F(ReportsOverKnownDays, WhatCannotBeAPeriodOrAReportIsRefusedWithItsField) {
    struct Case {
        const char* target;
        int status;
        const char* field;
    };
    const Case cases[] = {
        {"/api/relatorios/nao-encontrados?de=2026-13-01&ate=2026-12-21", 422, "de"},
        {"/api/relatorios/nao-encontrados?de=2026-12-20&ate=ontem", 422, "ate"},
        {"/api/relatorios/terminais?de=20%2F12%2F2026", 422, "de"},
        {"/api/relatorios/terminais?de=2026-12-21&ate=2026-12-20", 422, "ate"},
        {"/api/relatorios/historico-precos?de=2026-12-20&ate=2026-12-21", 422, "codigo"},
        {"/api/relatorios/nao-encontrados?formato=pdf", 422, "formato"},
        {"/api/relatorios/vendas", 404, "relatorio"},
        {"/api/relatorios/nao-encontrados", 200, ""},  // today's, empty
    };
    for (const Case& c : cases) {
        const Answer answer = call({"GET", c.target, "", false});
        EXPECT_EQ(answer.status, c.status) << c.target << ": " << answer.body;
        EXPECT_EQ(answer.json["campo"].toString().toStdString(), c.field) << c.target;
    }
    EXPECT_EQ(call({"POST", "/api/relatorios/terminais", ""}).status, 405);
}

}  // namespace

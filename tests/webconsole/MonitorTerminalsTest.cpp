// The console's monitor and terminal sections over the real service, log and record with a
// scripted link: the live log's stream and its bounds, the start and stop with their author and
// the link's refusal, the terminal list with what the library and the service know, and a
// message reaching the link with the page's limits.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audit/AuditTrail.h"
#include "catalogue/ProductTable.h"
#include "service/TerminalService.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/MemoryLog.h"
#include "tests/support/RegionalFixtures.h"
#include "tests/support/ScriptedTerminalLink.h"
#include "webconsole/MonitorSection.h"
#include "webconsole/TerminalsSection.h"

using namespace consulta;
using namespace consulta::webconsole;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kIp7 = 0x0A000007;  // 10.0.0.7
constexpr std::uint32_t kIp8 = 0x0A000008;

// A stream in memory: what the section sent, and whether it takes more.
class MemoryStream final : public AnswerStream {
public:
    struct State {
        std::string sent;
        bool open = true;
        std::size_t refuseAfter = std::string::npos;  // bytes it takes before its client "stops reading"
    };
    explicit MemoryStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~MemoryStream() override { state_->open = false; }
    bool send(std::string_view bytes) override {
        if (!state_->open || state_->sent.size() + bytes.size() > state_->refuseAfter) {
            state_->open = false;
            return false;
        }
        state_->sent.append(bytes);
        return true;
    }
    bool isOpen() const override { return state_->open; }

private:
    std::shared_ptr<State> state_;
};

class FixedClock final : public common::LocalClock {
public:
    common::LocalTime now() const override { return time; }
    common::LocalTime time{std::chrono::sys_days{std::chrono::year{2026} / 12 / 21} + 10h, -3h};
};

class MonitorTerminalsTest : public ::testing::Test {
protected:
    MonitorTerminalsTest() {
        service_.setEvents(*record_);
        table_.open({});
    }
    static fs::path scratchFolder() {
        fs::path folder =
            fs::temp_directory_path() / ("monitor-terminals-test-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder;
    }
    ~MonitorTerminalsTest() override {
        monitor_.reset();
        terminals_.reset();
        fs::remove_all(folder_);
    }

    // The section's answer to one request of `caller`; a stream's answer is opened on a stream
    // in memory, whose state is returned in `stream`.
    HttpAnswer call(ApiSection& section, const std::string& method, const std::string& path,
                    const std::string& body = {}, const Caller& caller = manager(),
                    const std::shared_ptr<MemoryStream::State>& stream = nullptr,
                    const std::string& lastEventId = {}) {
        const std::string wire = method + " /api/" + path + " HTTP/1.1\r\nHost: localhost\r\n" +
                                 (lastEventId.empty() ? "" : "Last-Event-ID: " + lastEventId + "\r\n") +
                                 "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        http::RequestReader reader(ConnectionLimits{}.request);
        EXPECT_EQ(reader.feed(wire), http::RequestReader::State::Complete);
        const PeerRequest peer{reader, QHostAddress::LocalHost};
        std::optional<HttpAnswer> answer;
        const ApiRequest request{peer, caller, method, path, {}};
        EXPECT_TRUE(section.answer(request, [&answer](const HttpAnswer& given) { answer = given; })) << path;
        EXPECT_TRUE(answer.has_value());
        if (answer && answer->isStream()) {
            answer->streamOpened(
                std::make_unique<MemoryStream>(stream ? stream : std::make_shared<MemoryStream::State>()));
        }
        return answer.value_or(HttpAnswer::text(0, ""));
    }
    static Caller manager() { return Caller{"ana", access::Role::Manager, Caller::Kind::Session}; }
    static Caller operatorCaller() { return Caller{"bia", access::Role::Operator, Caller::Kind::Session}; }

    // The Autor field of a record line whose texts hold no separator.
    static std::string authorOf(const std::string& line) {
        std::size_t at = 0;
        for (int field = 0; field < 11 && at != std::string::npos; ++field) {
            at = line.find(';', at) + 1;
        }
        return line.substr(at, line.find(';', at) - at);
    }

    // The record's lines, once it is closed, that hold `text`.
    std::vector<std::string> recordLinesWith(const std::string& text) {
        record_->close();
        std::vector<std::string> found;
        for (const auto& day : fs::directory_iterator(folder_ / audit::AuditTrail::kFolderName)) {
            std::ifstream in(day.path());
            for (std::string line; std::getline(in, line);) {
                if (line.find(text) != std::string::npos) {
                    found.push_back(line);
                }
            }
        }
        return found;
    }

    int argc_ = 1;
    char name_[8] = "console";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    fs::path folder_ = scratchFolder();
    std::unique_ptr<audit::AuditTrail> record_ = audit::AuditTrail::besideProductFile(folder_.string());
    consulta::testing::ScriptedTerminalLink link_;
    catalogue::ProductTable table_{consulta::testing::brazilianSettings()};
    consulta::testing::MemoryLogDocument document_;
    service::ActivityLog log_{document_};
    consulta::testing::FakeWindowParts window_;
    service::TerminalService service_{window_.portsFor(link_, table_, log_)};
    FixedClock clock_;
    std::chrono::steady_clock::time_point now_{};
    std::unique_ptr<MonitorSection> monitor_ = std::make_unique<MonitorSection>(
        log_, service_, *record_, [](const std::function<void()>& slot) { slot(); }, [this] { return now_; });
    std::unique_ptr<TerminalsSection> terminals_ =
        std::make_unique<TerminalsSection>(link_, service_, *record_, clock_);
};

TEST(ServerSentEvents, EachLineOfTheDataIsAFieldOfItsOwn) {
    const std::pair<std::string, std::string> cases[] = {
        {"uma linha", "event: linha\ndata: uma linha\n\n"},
        {"", "event: linha\ndata: \n\n"},
        {"a\r\nb\nc", "event: linha\ndata: a\ndata: b\ndata: c\n\n"},
        {"solto\rno meio", "event: linha\ndata: solto no meio\n\n"},
    };
    for (const auto& [data, wire] : cases) {
        EXPECT_EQ(MonitorSection::event("linha", data), wire) << data;
    }
}

// Opened, the stream brings the kept lines and the service's state; then each new line, and the
// state again at a start, whoever started it.
TEST_F(MonitorTerminalsTest, TheLogStreamBringsTheKeptLinesThenEachNewOne) {
    log_.appendLine(u"antes");
    auto stream = std::make_shared<MemoryStream::State>();
    const HttpAnswer answer = call(*monitor_, "GET", "monitor/eventos", {}, operatorCaller(), stream);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "text/event-stream; charset=utf-8");
    EXPECT_EQ(stream->sent,
              "retry: 3000\n\nevent: inicio\ndata: \n\nid: 1\nevent: linha\ndata: antes\n\n"
              "event: servico\ndata: {\"ativo\":false}\n\n");
    stream->sent.clear();
    log_.appendLine(u"depois, com acentuação");
    service_.toggleService();  // the window's button
    EXPECT_EQ(stream->sent,
              "id: 2\nevent: linha\ndata: depois, com acentuação\n\n"
              "id: 3\nevent: linha\ndata: Servidor inicializado com sucesso.\n\n"
              "event: servico\ndata: {\"ativo\":true}\n\n");
}

// A browser that comes back says the last line it has: only those after it come, unless it is
// no longer kept (or names no line of this run), when the kept ones come from the start.
TEST_F(MonitorTerminalsTest, AStreamThatComesBackGetsOnlyTheLinesItMissed) {
    for (int line = 1; line <= 1005; ++line) {
        log_.appendLine(u"linha " + QString::number(line).toStdU16String());
    }
    struct Case {
        std::string lastEventId;
        bool fromTheStart;
        std::string firstLine;
    };
    const Case cases[] = {
        {"1003", false, "id: 1004\nevent: linha\ndata: linha 1004\n"},
        {"1005", false, "event: servico"},
        {"5", false, "id: 6\nevent: linha\ndata: linha 6\n"},
        {"4", true, "id: 6\nevent: linha\ndata: linha 6\n"},
        {"1006", true, "id: 6\nevent: linha"},
        {"x1", true, "id: 6\nevent: linha"},
    };
    for (const Case& each : cases) {
        auto stream = std::make_shared<MemoryStream::State>();
        call(*monitor_, "GET", "monitor/eventos", {}, manager(), stream, each.lastEventId);
        const std::string start =
            each.fromTheStart ? "retry: 3000\n\nevent: inicio\ndata: \n\n" : "retry: 3000\n\n";
        EXPECT_EQ(stream->sent.substr(0, start.size() + each.firstLine.size()), start + each.firstLine)
            << each.lastEventId;
    }
}

// A stream lasts a few minutes: the browser then asks again, and its session or token is checked
// again.
TEST_F(MonitorTerminalsTest, AStreamEndsAfterItsLifetime) {
    auto older = std::make_shared<MemoryStream::State>();
    call(*monitor_, "GET", "monitor/eventos", {}, manager(), older);
    now_ += 1min;
    auto newer = std::make_shared<MemoryStream::State>();
    call(*monitor_, "GET", "monitor/eventos", {}, manager(), newer);
    now_ += MonitorSection::kStreamLifetime - 1min;
    monitor_->keepAlive();
    EXPECT_FALSE(older->open);
    EXPECT_TRUE(newer->open);
    EXPECT_TRUE(newer->sent.ends_with(": ativo\n\n"));
}

// A stream that stops taking what it is sent is let go, and its place serves another; past the
// most at once, a new one is refused until one goes.
TEST_F(MonitorTerminalsTest, StreamsAreBoundedPerClientAndInNumber) {
    std::vector<std::shared_ptr<MemoryStream::State>> streams;
    for (std::size_t opened = 0; opened < MonitorSection::kMostStreams; ++opened) {
        streams.push_back(std::make_shared<MemoryStream::State>());
        ASSERT_EQ(call(*monitor_, "GET", "monitor/eventos", {}, manager(), streams.back()).status, 200);
    }
    const HttpAnswer refused = call(*monitor_, "GET", "monitor/eventos");
    EXPECT_EQ(refused.status, 503);
    EXPECT_NE(refused.body.find("Muitos monitores abertos"), std::string::npos);
    streams.front()->refuseAfter = streams.front()->sent.size();  // its client stopped reading
    log_.appendLine(u"uma linha");
    EXPECT_FALSE(streams.front()->open);
    EXPECT_TRUE(streams.back()->open);
    EXPECT_NE(streams.back()->sent.find("data: uma linha"), std::string::npos);
    EXPECT_EQ(call(*monitor_, "GET", "monitor/eventos").status, 200);
}

// The newest kept lines that fit in half the client's bound open the stream: never a first
// send that would drop the client at once.
TEST_F(MonitorTerminalsTest, LongKeptLinesOpenTheStreamWithinTheBound) {
    const std::u16string longLine(4000, u'x');
    for (std::size_t line = 0; line < service::ActivityLog::kKeptLines; ++line) {
        log_.appendLine(longLine);
    }
    log_.appendLine(u"a última");
    auto stream = std::make_shared<MemoryStream::State>();
    stream->refuseAfter = MonitorSection::kUnreadBound;
    call(*monitor_, "GET", "monitor/eventos", {}, manager(), stream);
    EXPECT_TRUE(stream->open);
    EXPECT_LE(stream->sent.size(), MonitorSection::kUnreadBound / 2 + 100);
    EXPECT_NE(stream->sent.find("data: a última\n\nevent: servico"), std::string::npos);
}

// Only a gerente starts and stops; the link's refusal is the answer; the record names who did it.
TEST_F(MonitorTerminalsTest, StartAndStopFromTheConsole) {
    EXPECT_EQ(call(*monitor_, "GET", "servico", {}, operatorCaller()).body, "{\"ativo\":false}");
    const HttpAnswer forbidden = call(*monitor_, "POST", "servico", R"({"ativo":true})", operatorCaller());
    EXPECT_EQ(forbidden.status, 403);
    EXPECT_FALSE(service_.running());
    EXPECT_EQ(call(*monitor_, "POST", "servico", R"({"ativo":"sim"})").status, 422);

    link_.startResult = false;
    const HttpAnswer refused = call(*monitor_, "POST", "servico", R"({"ativo":true})");
    EXPECT_EQ(refused.status, 502);
    EXPECT_NE(refused.body.find("Erro inicializando servidor."), std::string::npos);
    EXPECT_TRUE(window_.boxes.messages.empty());  // no box at the window for what its operator did not do

    link_.startResult = true;
    const HttpAnswer started = call(*monitor_, "POST", "servico", R"({"ativo":true})");
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.body, "{\"ativo\":true}");
    EXPECT_TRUE(service_.running());
    EXPECT_EQ(window_.indicators.caption, u"Parar");  // the window's button shows it
    EXPECT_EQ(call(*monitor_, "POST", "servico", R"({"ativo":true})").body, "{\"ativo\":true}");
    EXPECT_EQ(link_.callCount("startServer"), 2);  // asked again while running: nothing done
    EXPECT_EQ(call(*monitor_, "POST", "servico", R"({"ativo":false})").body, "{\"ativo\":false}");
    service_.toggleService();  // the window's button, with no author

    const std::vector<std::string> started_lines = recordLinesWith("serviço iniciado");
    ASSERT_EQ(started_lines.size(), 2U);
    EXPECT_EQ(authorOf(started_lines[0]), "ana") << started_lines[0];
    EXPECT_EQ(authorOf(started_lines[1]), "") << started_lines[1];
    const std::vector<std::string> stopped = recordLinesWith("serviço parado");
    ASSERT_EQ(stopped.size(), 2U);  // the second as the record closes
    EXPECT_EQ(authorOf(stopped[0]), "ana") << stopped[0];
}

// The terminal list: the link's table, the library's kind and age, the service's answers today
// and last query, a day's count ending with the day, a socket taken by another address anew.
TEST_F(MonitorTerminalsTest, TheTerminalListJoinsTheLinkTheLibraryAndTheService) {
    service_.toggleService();
    link_.connect(kIp7, 512);
    link_.connect(kIp8, 513);
    link_.details[513] = link::TerminalDetails{link::TerminalDetails::Kind::Web, 90s};
    service_.refreshTerminals();
    link_.queueBarcode(u"10.0.0.7", 512, u"789");
    service_.answerWaitingQueries();
    clock_.time.utc += 5s;
    link_.queueBarcode(u"10.0.0.7", 512, u"790");
    service_.answerWaitingQueries();
    EXPECT_EQ(
        call(*terminals_, "GET", "terminais", {}, operatorCaller()).body,
        R"({"terminais":[{"desde":"2026-12-21 07:00:05","endereco":"10.0.0.7","respostas_hoje":2,"socket":512,)"
        R"("tipo":"TCP","ultima_consulta":"2026-12-21 07:00:05","ultimo_codigo":"790"},)"
        R"({"desde":"2026-12-21 06:58:35","endereco":"10.0.0.8","respostas_hoje":0,"socket":513,)"
        R"("tipo":"web","ultima_consulta":null,"ultimo_codigo":null}]})");

    clock_.time.utc += 24h;  // the next day: no answer yet today
    EXPECT_NE(call(*terminals_, "GET", "terminais").body.find(R"("respostas_hoje":0,"socket":512)"),
              std::string::npos);
    link_.disconnect(512);
    service_.refreshTerminals();
    link_.connect(kIp8, 512);  // the socket given again, to another terminal
    EXPECT_NE(call(*terminals_, "GET", "terminais")
                  .body.find(R"("endereco":"10.0.0.8","respostas_hoje":0,"socket":512,)"
                             R"("tipo":"TCP","ultima_consulta":null)"),
              std::string::npos);
}

// A message goes to the link with the page's limits and texts, to one terminal or to all, and
// the record names its author; an operador may send one.
TEST_F(MonitorTerminalsTest, AMessageReachesTheLinkToOneTerminalOrToAll) {
    const HttpAnswer stopped = call(*terminals_, "POST", "mensagens", R"({"linha1":"A","tempo":4})");
    EXPECT_EQ(stopped.status, 409);
    service_.toggleService();
    link_.connect(kIp7, 512);
    link_.connect(kIp8, 513);

    const HttpAnswer one =
        call(*terminals_, "POST", "mensagens",
             R"({"linha1":"OFERTA","linha2":"CAFÉ 9,90","tempo":4,"socket":513})", operatorCaller());
    EXPECT_EQ(one.status, 200);
    EXPECT_EQ(one.body, "{\"enviadas\":1}");
    EXPECT_EQ(link_.displayMessages, (std::vector<consulta::testing::ScriptedTerminalLink::DisplayMessage>{
                                         {513, u"OFERTA", u"CAFÉ 9,90", 4}}));
    link_.displayMessages.clear();
    EXPECT_EQ(call(*terminals_, "POST", "mensagens", R"({"linha1":"FECHAMOS","tempo":"$A"})").body,
              "{\"enviadas\":2}");
    EXPECT_EQ(link_.displayMessages, (std::vector<consulta::testing::ScriptedTerminalLink::DisplayMessage>{
                                         {512, u"FECHAMOS", u"", 10}, {513, u"FECHAMOS", u"", 10}}));
    EXPECT_NE(document_.text().find("10.0.0.8:513 -> Mensagem enviada ao Terminal"), std::string::npos);

    struct Refusal {
        std::string body;
        int status;
        std::string message;
        std::string field;
    };
    const Refusal refusals[] = {
        {R"({"linha1":"123456789012345678901","tempo":4})", 422, "A linha 1 aceita no máximo 20 caracteres.",
         "linha1"},
        {R"({"linha2":7,"tempo":4})", 422, "A linha 2 precisa ser um texto.", "linha2"},
        {R"({"linha1":"A","tempo":"4s"})", 422, "''4s'' is not a valid integer value.", "tempo"},
        {R"({"linha1":"A","tempo":2.5})", 422, "''2.5'' is not a valid integer value.", "tempo"},
        {R"({"linha1":"A"})", 422, "Diga o tempo de exibição, em segundos.", "tempo"},
        {R"({"linha1":"A","tempo":4,"socket":9})", 404, "Nenhum terminal conectado com o socket 9.",
         "socket"},
        {R"({"linha1":"A","tempo":4,"socket":"9"})", 422, "O socket precisa ser um número inteiro.",
         "socket"},
        {"[1]", 400, "O corpo precisa ser um objeto JSON.", ""},
    };
    link_.displayMessages.clear();
    for (const Refusal& refusal : refusals) {
        const HttpAnswer answer = call(*terminals_, "POST", "mensagens", refusal.body);
        EXPECT_EQ(answer.status, refusal.status) << refusal.body;
        EXPECT_NE(answer.body.find("\"mensagem\":\"" + refusal.message), std::string::npos) << answer.body;
        EXPECT_EQ(answer.body.find("\"campo\":\"" + refusal.field + "\"") != std::string::npos,
                  !refusal.field.empty())
            << answer.body;
    }
    EXPECT_TRUE(link_.displayMessages.empty());
    // The limit counts characters as the box does, not the bytes they take.
    EXPECT_EQ(call(*terminals_, "POST", "mensagens", R"({"linha1":"ÁÉÍÓÚÁÉÍÓÚÁÉÍÓÚÁÉÍÓÚ","tempo":1})").status,
              200);

    const std::vector<std::string> sent = recordLinesWith("mensagem enviada");
    ASSERT_EQ(sent.size(), 5U);
    EXPECT_EQ(authorOf(sent[0]), "bia") << sent[0];
    EXPECT_EQ(authorOf(sent[1]), "ana") << sent[1];
}

}  // namespace

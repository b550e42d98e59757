// The server's activity log, cost per line: written to its stream alone (the reference), with the
// web console's monitor listening and no stream open, and with the most streams open at once, each
// a stream in memory (what the console does per line: one event formatted, one send per stream;
// the sockets' own writing is the event loop's, after the line).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audit/AuditTrail.h"
#include "catalogue/ProductTable.h"
#include "host/LineStreamLog.h"
#include "service/TerminalService.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/RegionalFixtures.h"
#include "tests/support/ScriptedTerminalLink.h"
#include "webconsole/MonitorSection.h"

using namespace consulta;

namespace {

constexpr int kLinesPerIteration = 1000;

class CountingStream final : public webconsole::AnswerStream {
public:
    bool send(std::string_view bytes) override {
        sent_ += bytes.size();
        return true;
    }
    bool isOpen() const override { return true; }

private:
    std::size_t sent_ = 0;
};

std::u16string lineOf(int n) {
    const std::string text =
        "192.168.1.20:517 -> 78910001" + std::to_string(100000 + n % 100000) + "|CAFE TORRADO 500G|12,9";
    return std::u16string(text.begin(), text.end());
}

// The service's parts around a log on /dev/null, as the server has them.
struct ServerLog {
    std::FILE* sink = std::fopen("/dev/null", "w");
    host::LineStreamLog document{sink};
    service::ActivityLog log{document};
    testing::ScriptedTerminalLink link;
    catalogue::ProductTable table{testing::brazilianSettings()};
    testing::FakeWindowParts window;
    service::TerminalService service{window.portsFor(link, table, log)};
    ~ServerLog() { std::fclose(sink); }
};

void appendLines(benchmark::State& state, bool monitor, std::size_t streams) {
    ServerLog server;
    std::unique_ptr<audit::AuditTrail> record;
    std::unique_ptr<webconsole::MonitorSection> section;
    if (monitor) {
        record = audit::AuditTrail::besideProductFile("/tmp/monitor-stream-bench");
        section = std::make_unique<webconsole::MonitorSection>(
            server.log, server.service, *record, [](const std::function<void()>& slot) { slot(); });
        for (std::size_t opened = 0; opened < streams; ++opened) {
            std::string wire = "GET /api/monitor/eventos HTTP/1.1\r\nHost: x\r\n\r\n";
            http::RequestReader reader(webconsole::ConnectionLimits{}.request);
            reader.feed(wire);
            const webconsole::PeerRequest peer{reader, {}};
            const webconsole::Caller caller{"ana", access::Role::Manager, webconsole::Caller::Kind::Session};
            section->answer({peer, caller, "GET", "monitor/eventos", {}},
                            [](const webconsole::HttpAnswer& answer) {
                                answer.streamOpened(std::make_unique<CountingStream>());
                            });
        }
    }
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLinesPerIteration; ++i) {
            server.log.appendLine(lineOf(n++));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration);
}

void BM_ServerLogLineAlone(benchmark::State& state) {
    appendLines(state, false, 0);
}
BENCHMARK(BM_ServerLogLineAlone)->Unit(benchmark::kMicrosecond);

void BM_ServerLogLineMonitorNoStream(benchmark::State& state) {
    appendLines(state, true, 0);
}
BENCHMARK(BM_ServerLogLineMonitorNoStream)->Unit(benchmark::kMicrosecond);

void BM_ServerLogLineMonitorAllStreams(benchmark::State& state) {
    appendLines(state, true, webconsole::MonitorSection::kMostStreams);
}
BENCHMARK(BM_ServerLogLineMonitorAllStreams)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

// The shop's record measured against its absence:
// - an answered query through the service at 1,024 connected terminals (the real library over
//   loopback, the built-in table), with the record on and off, a refresh of the terminal list
//   every 30 answers as the service's 3 s and 100 ms timers make it;
// - the lines a second the writer's thread puts on disk, against the service's 10 a second.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audit/AuditLine.h"
#include "audit/AuditTime.h"
#include "audit/AuditTrail.h"
#include "audit/AuditWriter.h"
#include "audit/FolderSink.h"
#include "bench/FreePort.h"
#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "common/SystemLocalClock.h"
#include "link/TerminalLink.h"
#include "resources/BuiltinTable.h"
#include "service/ActivityLog.h"
#include "service/TerminalService.h"
#include "tests/support/FakeWindow.h"

using namespace consulta;

namespace {

constexpr int kTerminals = 1024;
constexpr int kAnswersPerRefresh = 30;

// The log's text goes nowhere: the window's box is measured on its own.
class DiscardedLog final : public service::LogDocument {
public:
    bool isEmpty() const override { return false; }
    bool endsWithLineBreak() const override { return true; }
    void insertAtEnd(std::u16string_view text) override { benchmark::DoNotOptimize(text.data()); }
    void moveCaretToEnd() override {}
    void clearAll() override {}
};

using benchsupport::freePort;

std::string scratchFolder(const char* name) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// The service started over the real library, with `kTerminals` terminals connected.
class Shop {
public:
    Shop() {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
        ::setrlimit(RLIMIT_NOFILE, &limit);
        port_ = freePort();
        ::setenv("TERMLINK_PORT", std::to_string(port_).c_str(), 1);
        ::setenv("TERMLINK_BIND", "127.0.0.1", 1);
        table_.open(
            catalogue::ProductFile("/nonexistent/DBProdutos.xml").load(resources::builtinInitialTable()));
        barcode_ = table_.displayText(table_.rowCount() / 2, catalogue::ProductField::Barcode);
        service_.initializeLink();
        service_.toggleService();
        for (int i = 0; i < kTerminals; ++i) {
            terminals_.push_back(connectOne());
            if (i % 64 == 63) {
                service_.refreshTerminals();  // let the library take them in as they come
            }
        }
        service_.refreshTerminals();
    }
    ~Shop() {
        for (const int fd : terminals_) {
            ::close(fd);
        }
        service_.toggleService();
    }

    bool ready() const { return static_cast<int>(terminalList_.entries.size()) == kTerminals; }
    service::TerminalService& service() { return service_; }

    // One terminal scans, the service answers, the terminal reads its answer.
    void answerOne(std::size_t turn) {
        const int fd = terminals_[turn % terminals_.size()];
        const std::string query = "QUERY\t" + std::string(barcode_.begin(), barcode_.end()) + "\n";
        ::send(fd, query.data(), query.size(), MSG_NOSIGNAL);
        service_.answerNextQuery();
        char answer[512];
        benchmark::DoNotOptimize(::recv(fd, answer, sizeof answer, MSG_DONTWAIT));
        if (turn % kAnswersPerRefresh == kAnswersPerRefresh - 1) {
            service_.refreshTerminals();
        }
    }

private:
    int connectOne() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            std::perror("terminal");
            std::exit(1);
        }
        return fd;
    }

    std::uint16_t port_ = 0;
    link::LibraryTerminalLink link_;
    catalogue::ProductTable table_;
    DiscardedLog document_;
    service::ActivityLog log_{document_};
    testing::FakeIndicators indicators_;
    testing::FakeTerminalList terminalList_;
    testing::FakeTimer queryTimer_;
    testing::FakeTimer refreshTimer_;
    testing::RecordingBoxes boxes_;
    testing::FakeMessageForm form_;
    service::TerminalService service_{service::ServicePorts{link_, table_, log_, indicators_, terminalList_,
                                                            queryTimer_, refreshTimer_, boxes_, form_}};
    std::u16string barcode_;
    std::vector<int> terminals_;
};

void answerQueries(benchmark::State& state, bool recordOn) {
    const std::string folder = scratchFolder("record-bench");
    // Before the shop, so it outlives the service that reports to it.
    std::unique_ptr<audit::AuditTrail> auditTrail;
    if (recordOn) {
        auditTrail = audit::AuditTrail::besideProductFile(folder);
    }
    Shop shop;
    if (!shop.ready()) {
        state.SkipWithError("the terminals did not connect");
        return;
    }
    if (auditTrail) {
        shop.service().setEvents(*auditTrail);
    }
    std::size_t turn = 0;
    for (auto _ : state) {
        shop.answerOne(turn++);
    }
    if (auditTrail) {
        auditTrail->writer().flush();
        state.counters["lines_lost"] = static_cast<double>(auditTrail->writer().linesLost());
        state.counters["lines_written"] = static_cast<double>(auditTrail->writer().linesWritten());
    }
    state.counters["terminals"] = kTerminals;
    std::filesystem::remove_all(folder);
}

void BM_AnsweredQueryRecordOff(benchmark::State& state) {
    answerQueries(state, false);
}
BENCHMARK(BM_AnsweredQueryRecordOff)->Unit(benchmark::kMicrosecond)->MinTime(3);

void BM_AnsweredQueryRecordOn(benchmark::State& state) {
    answerQueries(state, true);
}
BENCHMARK(BM_AnsweredQueryRecordOn)->Unit(benchmark::kMicrosecond)->MinTime(3);

// What the record adds to an answer on the service's thread: the line made and queued.
void BM_RecordOneAnswer(benchmark::State& state) {
    const std::string folder = scratchFolder("record-answer-bench");
    auto auditTrail = audit::AuditTrail::besideProductFile(folder);
    std::size_t turn = 0;
    for (auto _ : state) {
        const auto socket = static_cast<std::int32_t>(turn++ % kTerminals);
        auditTrail->queryAnswered(
            {u"192.168.1.20", socket, u"7891000100103", true, u"CAFÉ TORRADO 500G", u"12,9"});
    }
    auditTrail->close();
    state.counters["lines_lost"] = static_cast<double>(auditTrail->writer().linesLost());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RecordOneAnswer)->Unit(benchmark::kNanosecond);

// Lines of an answer's size through the writer's thread onto the disk, flushed at the end.
void BM_WriterLinesPerSecond(benchmark::State& state) {
    const std::string folder = scratchFolder("record-writer-bench");
    audit::FolderSink sink(folder);
    common::SystemLocalClock clock;
    audit::AuditWriter writer(sink, clock, audit::WriterSettings{});
    audit::AuditEntry entry;
    entry[audit::Column::Event] = audit::eventname::kAnswer;
    entry[audit::Column::Terminal] = "192.168.1.20";
    entry[audit::Column::Socket] = "517";
    entry[audit::Column::Barcode] = "7891000100103";
    entry[audit::Column::Result] = audit::kFound;
    entry[audit::Column::Description] = "CAFÉ TORRADO 500G";
    entry[audit::Column::Price] = "12,9";
    std::string line;
    const common::LocalTime now = clock.now();
    audit::auditline::append(line, now, entry);
    const auto day = audit::audittime::localDay(now);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            writer.append(day, line);
        }
        writer.flush();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
    state.counters["bytes_per_line"] = static_cast<double>(line.size());
    state.counters["lines_lost"] = static_cast<double>(writer.linesLost());
    writer.finish();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriterLinesPerSecond)->Unit(benchmark::kMillisecond);

}  // namespace

// The cost of the 100 ms poll with nothing waiting, with no terminals and with a full table,
// and the library's heap per connected terminal, through the C exports over loopback; and the
// cost of taking queries in turns over many hosts against one host, on the turns alone.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/FreePort.h"
#include "link/src/SourceAddresses.h"
#include "link/termlink.h"

namespace {

using consulta::benchsupport::freePort;

// A running server with `count` terminals that have said hello and then stay quiet.
class Terminals {
public:
    explicit Terminals(int count) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
        setrlimit(RLIMIT_NOFILE, &limit);
        port_ = freePort();
        ::setenv("TERMLINK_PORT", std::to_string(port_).c_str(), 1);
        ::setenv("TERMLINK_BIND", "127.0.0.1", 1);
        vInitialize();
        started_ = tc_startserver() != 0;
        fds_.reserve(static_cast<std::size_t>(count));
        heapBefore_ = mallinfo2().uordblks;
        for (int i = 0; i < count && started_; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                ::send(fd, "PING\n", 5, MSG_NOSIGNAL) != 5) {
                std::perror("terminal");
                std::exit(1);
            }
            fds_.push_back(fd);
            if (i % 64 == 63) {
                connected();  // let the server take them in as they come
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (connected() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        heapAfter_ = mallinfo2().uordblks;
    }
    ~Terminals() {
        for (int fd : fds_) {
            ::close(fd);
        }
        bTerminate();
    }
    int connected() {
        TTABSOCK table;
        return GetTabConectados(&table, 1);
    }
    bool ready(int count) { return started_ && connected() == count; }
    double heapPerTerminal() const {
        return fds_.empty()
                   ? 0
                   : static_cast<double>(heapAfter_ - heapBefore_) / static_cast<double>(fds_.size());
    }

private:
    std::uint16_t port_ = 0;
    bool started_ = false;
    std::vector<int> fds_;
    std::size_t heapBefore_ = 0;
    std::size_t heapAfter_ = 0;
};

void BM_ReceiveBarcodeNothingWaiting(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Terminals terminals(count);
    if (!terminals.ready(count)) {
        state.SkipWithError("terminals did not connect");
        return;
    }
    stAddress from{};
    const char16_t* barcode = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bReceiveBarcode(&from, &barcode));
    }
    state.counters["terminals"] = count;
}
BENCHMARK(BM_ReceiveBarcodeNothingWaiting)->Arg(0)->Arg(1024)->Unit(benchmark::kNanosecond);

void BM_ConnectedTable(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Terminals terminals(count);
    if (!terminals.ready(count)) {
        state.SkipWithError("terminals did not connect");
        return;
    }
    TTABSOCK table;
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetTabConectados(&table, 1));
    }
}
BENCHMARK(BM_ConnectedTable)->Arg(0)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The library's heap (malloc'd bytes) per connected, quiet terminal; kernel socket buffers
// come on top and are not counted.
void BM_HeapPerTerminal(benchmark::State& state) {
    const int count = 1024;
    double perTerminal = 0;
    for (auto _ : state) {
        Terminals terminals(count);
        if (!terminals.ready(count)) {
            state.SkipWithError("terminals did not connect");
            return;
        }
        perTerminal = terminals.heapPerTerminal();
    }
    state.counters["heap_bytes_per_terminal"] = perTerminal;
}
BENCHMARK(BM_HeapPerTerminal)->Iterations(1)->Unit(benchmark::kMillisecond);

// One query taken and another queued in its place, with `addresses` hosts each keeping 4
// waiting (1,024 hosts: a full table, one terminal each): what finding whose turn it is costs.
void BM_TakeInTurns(benchmark::State& state) {
    const auto addresses = static_cast<std::uint16_t>(state.range(0));
    constexpr std::uint32_t kFirstHost = 0x0A000000u;  // 10.0.0.0 and on
    termlink::SourceAddresses sources;
    for (std::uint16_t a = 0; a < addresses; ++a) {
        sources.connected(kFirstHost + a);
        for (int k = 0; k < 4; ++k) {
            // The socket number names the host, so the loop knows where to queue again.
            sources.queue(kFirstHost + a, {static_cast<std::uint16_t>(a + 1), "7891000315507"});
        }
    }
    for (auto _ : state) {
        auto next = sources.next();
        sources.queue(kFirstHost + next->socket - 1u, std::move(*next));
    }
    state.counters["hosts"] = addresses;
}
BENCHMARK(BM_TakeInTurns)->Arg(1)->Arg(16)->Arg(256)->Arg(1024)->Unit(benchmark::kNanosecond);

// One connection of a host comes, queues 4 and goes, while `others` connections of the same
// host keep 4 waiting each (1,023: a full table from the till itself): what the queries that
// go with it cost to find among those that stay.
void BM_DisconnectBesideWaiting(benchmark::State& state) {
    const auto others = static_cast<std::uint16_t>(state.range(0));
    constexpr std::uint32_t kHost = 0x7F000001u;
    termlink::SourceAddresses sources;
    for (std::uint16_t c = 1; c <= others; ++c) {
        sources.connected(kHost);
        for (int k = 0; k < 4; ++k) {
            sources.queue(kHost, {c, "7891000315507"});
        }
    }
    const auto leaving = static_cast<std::uint16_t>(others + 1);
    for (auto _ : state) {
        sources.connected(kHost);
        for (int k = 0; k < 4; ++k) {
            sources.queue(kHost, {leaving, "7891000315507"});
        }
        sources.disconnected(kHost, leaving);
    }
    state.counters["others"] = others;
}
BENCHMARK(BM_DisconnectBesideWaiting)->Arg(1)->Arg(64)->Arg(1023)->Unit(benchmark::kNanosecond);

}  // namespace

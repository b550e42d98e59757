// The window's activity log: the cost of one line when the box holds its 100,000 lines (each
// line drops the oldest) against when it is empty. Run offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <string>

#include "console/PlainTextLog.h"
#include "service/ActivityLog.h"

using namespace consulta;

namespace {

constexpr int kLinesPerIteration = 1000;

std::u16string lineOf(int n) {
    const std::string text =
        "192.168.1.20:517 -> 78910001" + std::to_string(100000 + n % 100000) + "|CAFE TORRADO 500G|12,9";
    return std::u16string(text.begin(), text.end());
}

void appendLines(benchmark::State& state, int filledWith,
                 int limit = console::PlainTextLog::kDefaultLineLimit) {
    QPlainTextEdit box;
    box.resize(504, 334);
    box.show();
    console::PlainTextLog document(box, limit);
    service::ActivityLog log(document);
    for (int n = 0; n < filledWith; ++n) {
        log.appendLine(lineOf(n));
    }
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // An empty box is measured empty every time: cleared outside the timing.
        if (filledWith == 0) {
            log.clear();
            QApplication::processEvents();
        }
        state.ResumeTiming();
        for (int i = 0; i < kLinesPerIteration; ++i) {
            log.appendLine(lineOf(n++));
        }
        QApplication::processEvents();  // the repaint a timer tick would get
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration);
    state.counters["lines_held"] = box.document()->blockCount() - 1;
}

void BM_LogLineEmptyBox(benchmark::State& state) {
    appendLines(state, 0);
}
BENCHMARK(BM_LogLineEmptyBox)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_LogLineFullBox(benchmark::State& state) {
    appendLines(state, console::PlainTextLog::kDefaultLineLimit);
}
BENCHMARK(BM_LogLineFullBox)->Unit(benchmark::kMillisecond)->MinTime(2);

// The unbounded box of before at the same size, for reference: what 100,000 lines cost a
// document whether or not it drops the oldest.
void BM_LogLineUnboundedBoxAt100k(benchmark::State& state) {
    appendLines(state, console::PlainTextLog::kDefaultLineLimit, 100'000'000);
}
BENCHMARK(BM_LogLineUnboundedBoxAt100k)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

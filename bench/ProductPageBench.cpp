// The product page at the built-in table's size and at a million records: building it, a Page
// Down step, and the search for the last record, which scans every record and then re-centres
// the grid. Timings include the repaint that the operator waits for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/DirectPageHooks.h"
#include "catalogue/ProductTable.h"
#include "page/ProductGrid.h"
#include "page/ProductPage.h"
#include "tests/support/SampleCatalogue.h"

using consulta::bench::directHooks;

using namespace consulta::catalogue;
using namespace consulta::page;
using namespace consulta::testing;

namespace {

// At the size it has in the window, painted once.
void showPage(ProductPage& page) {
    page.resize(530, 400);
    page.show();
    QApplication::processEvents();
}

void searchLastRecord(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    ProductTable table;
    table.open(sampleCatalogue(n));
    std::size_t messages = 0;
    ProductPageHooks hooks = directHooks();
    hooks.showMessage = [&messages](const QString&) { ++messages; };
    ProductPage page(table, u'.', hooks);
    page.setColumnWidths();
    showPage(page);
    page.searchBox()->setText(QString::fromStdString(sampleBarcode(n - 1)));
    ProductGrid& grid = *page.grid();

    for (auto _ : state) {
        state.PauseTiming();
        table.first();
        grid.verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        state.ResumeTiming();

        page.search();
        QApplication::processEvents();
    }
    if (table.currentRow() != n - 1 || grid.rowAt(0) == 0) {
        state.SkipWithError("the search did not reach and show the last record");
    }
    state.counters["records"] = static_cast<double>(n);
    benchmark::DoNotOptimize(messages);
}

// Building the page over the table: what the window's start-up spends on it.
void buildPage(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    ProductTable table;
    table.open(sampleCatalogue(n));
    const ProductPageHooks hooks = directHooks();
    for (auto _ : state) {
        ProductPage page(table, u'.', hooks);
        showPage(page);
    }
}

// Page Down in the grid with its repaint, the step of scrolling by keyboard.
void pageDown(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    ProductTable table;
    table.open(sampleCatalogue(n));
    ProductPage page(table, u'.', directHooks());
    showPage(page);
    ProductGrid& grid = *page.grid();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    table.moveTo(n / 2);
    for (auto _ : state) {
        QApplication::sendEvent(&grid, &key);
        QApplication::processEvents();
        if (table.eof()) {
            state.PauseTiming();
            table.moveTo(n / 2);
            state.ResumeTiming();
        }
    }
}

BENCHMARK(buildPage)->Arg(38878)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pageDown)->Arg(38878)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(searchLastRecord)->Arg(38878)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The page needs a widget system but no screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

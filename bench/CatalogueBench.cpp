// The find by barcode against the limit of a linear scan (std::find over a contiguous
// std::vector<std::string> of the same keys), the text forms per call, and the table
// operations that touch every record: open, and insert/delete in the middle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/NumberText.h"
#include "catalogue/ProductTable.h"
#include "tests/support/SampleCatalogue.h"

using namespace consulta::catalogue;
using namespace consulta::testing;

namespace {

// Times lookups, price formatting and table edits on generated catalogues. The find cases come in
// pairs, one through ProductTable and one through std::find on plain strings, both driven by
// shared helpers with the same sizes and keys, so their rates compare directly. The remaining
// cases build their inputs before the loop and time only the calls under test. Results go through
// DoNotOptimize wherever a call would otherwise yield an unused value.
std::u16string wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// The missing cases hold only while no sample barcode equals this key; a match would end the scan
// early.
const std::string kMissing = "7899999999999";

void tableFind(benchmark::State& state, bool last) {
    const auto n = static_cast<std::size_t>(state.range(0));
    ProductTable table;
    table.open(sampleCatalogue(n));
    // Needs n of at least 1, since n - 1 would wrap on zero. The key is widened here, outside the
    // timed loop.
    const std::u16string key = wide(last ? sampleBarcode(n - 1) : kMissing);
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.find(key));
    }
    // Counts records rather than calls: 10 iterations over 38878 records report 388780 items, so
    // the rate reads as records passed per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void plainScan(benchmark::State& state, bool last) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> keys;
    // One allocation up front, so the keys are not moved while the vector fills.
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys.push_back(sampleBarcode(i));
    }
    const std::string key = last ? sampleBarcode(n - 1) : kMissing;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::find(keys.begin(), keys.end(), key));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_FindLast(benchmark::State& state) {
    tableFind(state, true);
}
void BM_PlainScanLast(benchmark::State& state) {
    plainScan(state, true);
}
void BM_FindMissing(benchmark::State& state) {
    tableFind(state, false);
}
void BM_PlainScanMissing(benchmark::State& state) {
    plainScan(state, false);
}

// Each table case sits beside its plain scan with identical sizes; change the arguments in pairs
// or the comparison is lost.
BENCHMARK(BM_FindLast)->Arg(38878)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainScanLast)->Arg(38878)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMissing)->Arg(38878)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainScanMissing)->Arg(38878)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_PriceTextGeneral(benchmark::State& state) {
    const double values[] = {3.5, 12.9, 2.675, 1234.5, 0.99, 10};
    std::size_t i = 0;
    for (auto _ : state) {
        // Cycles through the values, the seventh call taking index 0 again; the 6 must match the
        // array's length.
        benchmark::DoNotOptimize(numbertext::general(values[i++ % 6], u','));
    }
}
BENCHMARK(BM_PriceTextGeneral);

void BM_PriceTextCurrency(benchmark::State& state) {
    RegionalSettings settings;
    settings.decimalSymbol = u',';
    settings.thousandsSeparator = u'.';
    settings.currencyPositive = u"R$\u00A0#";
    const double values[] = {3.5, 12.9, 2.675, 1234567.5, 0.99, 10};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(numbertext::currency(values[i++ % 6], settings));
    }
}
BENCHMARK(BM_PriceTextCurrency);

void BM_TablePriceText(benchmark::State& state) {
    ProductTable table;
    table.open(sampleCatalogue(100));
    // The row must lie within the 100 records opened above.
    table.moveTo(42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.priceText());
    }
}
BENCHMARK(BM_TablePriceText);

void BM_Open(benchmark::State& state) {
    const ProductData data = sampleCatalogue(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // open consumes its argument, so each round gets a fresh copy, made off the clock, and
        // `data` stays whole.
        ProductData copy = data;
        // Held in an optional so that the table can be destroyed at a chosen point, while timing
        // is paused.
        std::optional<ProductTable> table(std::in_place);
        state.ResumeTiming();
        table->open(std::move(copy));
        benchmark::DoNotOptimize(table->rowCount());
        state.PauseTiming();  // freeing the table is not part of opening it
        table.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Open)->Arg(38878)->Arg(1000000)->Unit(benchmark::kMillisecond);

// One posted insert and one delete in the middle of the table per iteration.
void BM_InsertDeleteMiddle(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    ProductTable table;
    table.open(sampleCatalogue(n));
    for (auto _ : state) {
        // Repositions every round, so no round depends on where the previous delete left the
        // cursor.
        table.moveTo(n / 2);
        table.insert();
        table.setFieldText(ProductField::Barcode, u"1234567890123");
        table.post();
        // Balances the insert, keeping the table at n records however many iterations run.
        table.remove();
    }
}
BENCHMARK(BM_InsertDeleteMiddle)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

// What a weighed item's label costs a query: a label that falls through the table's barcodes
// to the label layouts and is found under its item code, against a plain query found at the
// same place (both the last record, so both scan the whole table), and a label whose item is
// missing; and both again when the table changed before each query. Three layouts, as a shop
// with weight and price labels sets them.
#include <benchmark/benchmark.h>

#include <string>

#include "catalogue/ProductTable.h"
#include "service/PriceLookup.h"
#include "tests/support/SampleCatalogue.h"

using namespace consulta::catalogue;
using namespace consulta::service;
using namespace consulta::testing;

namespace {

constexpr const char* kLayouts = "2CCCCCCWWWWWD,21CCCCWWWWWWD,22CCCCCPPPPPD";

void lookup(benchmark::State& state, const std::u16string& barcode, bool changeEachTime = false) {
    const auto n = static_cast<std::size_t>(state.range(0));
    ProductData data = sampleCatalogue(n - 1);
    data.append({rowstate::kInserted, "10085", "ALCATRA KG", 29.90});  // the last record
    ProductTable table;
    table.open(std::move(data));
    PriceLookup prices(table);
    prices.setLabelLayouts(LabelLayouts::parse(kLayouts));
    ProductOffer offer;
    for (auto _ : state) {
        if (changeEachTime) {
            // A change to the table: the next label query notes the short barcodes again.
            offer.soldByWeight = !offer.soldByWeight.value_or(false);
            table.replaceOffer(0, offer);
        }
        benchmark::DoNotOptimize(prices.answer(barcode));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_PlainFoundLast(benchmark::State& state) {
    lookup(state, u"10085");
}
// 2 010085 02504 9: item 010085 (filed as 10085), 2,504 kg.
void BM_LabelFoundLast(benchmark::State& state) {
    lookup(state, u"2010085025049");
}
void BM_LabelItemMissing(benchmark::State& state) {
    lookup(state, u"2099999025048");
}
// The worst case: the table changed since the last label query, every time.
void BM_LabelAfterEachChange(benchmark::State& state) {
    lookup(state, u"2010085025049", true);
}
void BM_PlainAfterEachChange(benchmark::State& state) {
    lookup(state, u"10085", true);
}

}  // namespace

BENCHMARK(BM_PlainFoundLast)->Arg(38'878)->Arg(1'000'000);
BENCHMARK(BM_LabelFoundLast)->Arg(38'878)->Arg(1'000'000);
BENCHMARK(BM_LabelItemMissing)->Arg(38'878)->Arg(1'000'000);
BENCHMARK(BM_PlainAfterEachChange)->Arg(38'878)->Arg(1'000'000);
BENCHMARK(BM_LabelAfterEachChange)->Arg(38'878)->Arg(1'000'000);

// The console's product search over a million products: the folded block beside the table
// (ProductSearch) against a plain scan of the table that folds and compares each record's texts
// per search, for the same words and the same answers; the block's first build (what the first
// search after the start pays) and the cost of following a table that changed.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue/ProductSearch.h"
#include "catalogue/ProductTable.h"
#include "tests/support/SampleCatalogue.h"

using namespace consulta::catalogue;

namespace {

constexpr std::size_t kProducts = 1000000;
constexpr std::size_t kLimit = 50;

// Descriptions as a shop's table has them: a product, a kind or brand, a size, in the table's
// 20 bytes, some letters accented (windows-1252).
ProductData shopCatalogue(std::size_t n) {
    const auto products = std::to_array<const char*>({"LEITE",
                                                      "CAF\xC9",
                                                      "A\xC7\xDA"
                                                      "CAR",
                                                      "ARROZ",
                                                      "FEIJ\xC3O",
                                                      "MACARR\xC3O",
                                                      "\xD3LEO",
                                                      "SAB\xC3O",
                                                      "DETERG",
                                                      "BISCOITO",
                                                      "IOGURTE",
                                                      "QUEIJO",
                                                      "PRESUNTO",
                                                      "MANTEIGA",
                                                      "FARINHA",
                                                      "SAL",
                                                      "MOLHO",
                                                      "SUCO",
                                                      "REFRI",
                                                      "CERVEJA",
                                                      "\xC1GUA",
                                                      "CHOCOLATE",
                                                      "P\xC3O",
                                                      "BOLO",
                                                      "AZEITE",
                                                      "VINAGRE",
                                                      "SHAMPOO",
                                                      "CREME",
                                                      "PAPEL",
                                                      "ESPONJA",
                                                      "ALVEJANTE",
                                                      "AMACIANTE",
                                                      "FRANGO",
                                                      "CARNE",
                                                      "LING\xDCI\xC7"
                                                      "A",
                                                      "OVOS",
                                                      "MILHO",
                                                      "ERVILHA",
                                                      "ATUM"});
    const auto kinds = std::to_array<const char*>(
        {"INTEGRAL", "DESNAT",  "TIPO1",   "LIGHT", "ZERO",     "TRAD",  "EXTRA", "NATURAL",
         "UVA",      "LARANJA", "MORANGO", "COCO",  "BAUNILHA", "NESTA", "PILAR", "JOIA",
         "BOM",      "SOL",     "VALE",    "SERRA", "NOVA",     "REAL",  "OURO",  "MAIS"});
    const auto sizes = std::to_array<const char*>(
        {"1L", "500G", "1KG", "2L", "200G", "5KG", "350ML", "90G", "12UN", "400G", "600ML", "30UN"});
    std::mt19937 random(20270103);
    ProductData data;
    data.versions.reserve(n);
    data.changeLog.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string description = std::string(products[random() % products.size()]) + " " +
                                  kinds[random() % kinds.size()] + " " + sizes[random() % sizes.size()];
        description.resize(std::min<std::size_t>(description.size(), kDefaultDescriptionWidth));
        data.append({rowstate::kInserted, consulta::testing::sampleBarcode(i), description,
                     static_cast<double>(random() % 10000) / 100});
        data.changeLog.push_back({static_cast<std::uint32_t>(i + 1), 0, changekind::kInsert});
    }
    return data;
}

const ProductTable& table() {
    static ProductTable* const opened = [] {
        auto* made = new ProductTable;  // kept to the end of the process, as a run keeps its table
        made->open(shopCatalogue(kProducts));
        return made;
    }();
    return *opened;
}

const std::vector<std::string>& queries() {
    static const std::vector<std::string> all = {
        "leite",           // one product in forty
        "leite integral",  // two words together
        "cafe pilar 500g",
        "atum ouro 30un",  // three words, a few hundred records
        "7890000999999",   // one barcode, whole
        "7890000123",      // a barcode's first digits: a thousand records
        "xyz",             // nothing
        "",                // everything, the first page
    };
    return all;
}

// Whether `word` begins a word of `text` (both folded), as the block's search decides it.
bool holdsWord(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        if (at == 0 || text[at - 1] == ' ') {
            return true;
        }
    }
    return false;
}

// The search without a structure: every record of the table read, folded and compared.
ProductSearch::Found plainScan(const ProductTable& table, const std::string& query, std::size_t limit) {
    std::vector<std::string> words;
    const std::string folded = ProductSearch::folded(query);
    for (std::size_t at = folded.find_first_not_of(' '); at != std::string::npos;
         at = folded.find_first_not_of(' ', at)) {
        const std::size_t end = std::min(folded.find(' ', at), folded.size());
        words.push_back(folded.substr(at, end - at));
        at = end;
    }
    ProductSearch::Found found;
    std::string text;
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        const VersionValues values = table.recordValues(row);
        text = ProductSearch::folded(values.barcode.value_or(""));
        text += ' ';
        text += ProductSearch::folded(values.description.value_or(""));
        bool all = true;
        for (const std::string& word : words) {
            all = all && holdsWord(text, word);
        }
        if (all) {
            ++found.total;
            if (found.versions.size() < limit) {
                found.versions.push_back(static_cast<std::uint32_t>(row));
            }
        }
    }
    return found;
}

void BM_Search(benchmark::State& state) {
    const std::string& query = queries()[static_cast<std::size_t>(state.range(0))];
    ProductSearch search;
    const ProductSearch::Found found = search.search(table().storedData(), query, kLimit);
    // The same answers as the plain scan: a faster search that found less would be no search.
    if (found.total != plainScan(table(), query, kLimit).total) {
        throw std::logic_error("the block and the plain scan disagree on \"" + query + "\"");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(search.search(table().storedData(), query, kLimit));
    }
    state.SetLabel("\"" + query + "\": " + std::to_string(found.total) + " found");
}

void BM_PlainScan(benchmark::State& state) {
    const std::string& query = queries()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        benchmark::DoNotOptimize(plainScan(table(), query, kLimit));
    }
    state.SetLabel("\"" + query + "\"");
}

// The first search of a run folds every version into the block.
void BM_FirstSearch(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        ProductSearch search;
        benchmark::DoNotOptimize(search.search(table().storedData(), "leite", kLimit));
        bytes = search.bytesKept();
    }
    state.SetLabel("block of " + std::to_string(bytes / 1000000) + " MB");
}

// One of the steps in which the console makes the block at its start.
void BM_PrepareStep(benchmark::State& state) {
    const auto step = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ProductSearch search;
        search.prepare(table().storedData(), step);
        state.ResumeTiming();
        benchmark::DoNotOptimize(search.prepare(table().storedData(), step));
    }
}

// A search after a list changed N records: the block folds the N new versions first.
void BM_SearchAfterChanges(benchmark::State& state) {
    const auto changes = static_cast<std::size_t>(state.range(0));
    ProductTable changing;
    changing.open(shopCatalogue(kProducts));
    ProductSearch search;
    search.search(changing.storedData(), "leite", kLimit);
    std::size_t row = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < changes; ++i, row = (row + 7919) % kProducts) {
            VersionValues values = changing.recordValues(row);
            values.price = values.price.value_or(0) + 0.01;
            changing.replaceRecord(row, values);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(search.search(changing.storedData(), "leite", kLimit));
    }
}

}  // namespace

BENCHMARK(BM_Search)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScan)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PrepareStep)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SearchAfterChanges)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

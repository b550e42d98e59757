// Loading and writing the product file's packets, each against a reference measured in the
// same run: a fast XML library building its tree from the same bytes (for loading), one
// fwrite of the same number of bytes (for writing).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "catalogue/DataPacketReader.h"
#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "catalogue/XmlPacketReader.h"
#include "catalogue/XmlPacketWriter.h"
#include "resources/BuiltinTable.h"
#include "tests/catalogue/PacketBuilder.h"

using namespace consulta::catalogue;
using namespace consulta::resources;
using namespace consulta::testing;

namespace {

// The table kept alive for the whole run: freeing a large table leaves the heap strewn with
// small free blocks, in which a later load would place its strings apart from each other; the
// program loads into a fresh heap at start-up.
struct Corpus {
    std::vector<unsigned char> binary;
    ProductData data;  // as loaded from `binary`
    std::string xml;   // what the writer makes of `data`: the references' bytes
};

Corpus builtinCorpus() {
    auto bytes = builtinInitialTable();
    Corpus c{{bytes.begin(), bytes.end()}, {}, {}};
    c.data = datapacket::read(c.binary);
    c.xml = xmlpacket::write(c.data);
    return c;
}

// A million inserted records shaped like the built-in ones.
Corpus millionCorpus() {
    ProductData data;
    data.versions.reserve(1'000'000);
    data.changeLog.reserve(1'000'000);
    std::uint64_t x = 0x243F6A8885A308D3;
    const char* words[] = {"ARROZ",  "FEIJÃO",   "CAFÉ",     "LEITE",
                           "AÇÚCAR", "BISCOITO", "SABÃO PÓ", "DETERGENTE"};
    for (std::uint32_t i = 1; i <= 1'000'000; ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        std::string barcode =
            "789" + std::to_string(1'000'000'000 + (x >> 34) % 1'000'000'000).substr(1) + "0";
        std::string description =
            std::string(words[(x >> 20) % 8]) + " MARCA " + std::to_string(i % 1000) + "G";
        double price = static_cast<double>((x >> 40) % 20000 + 50) / 100.0;
        data.append({4, barcode, description.substr(0, 18), price});
        data.changeLog.push_back({i, 0, 4});
    }
    Corpus c{packetbuilder::build(data), std::move(data), {}};
    c.xml = xmlpacket::write(c.data);
    return c;
}

// Each built on first use, so the built-in table's figures are taken before the million's
// exists.
const Corpus& corpus(std::int64_t which) {
    if (which == 0) {
        static const Corpus builtin = builtinCorpus();
        return builtin;
    }
    static const Corpus million = millionCorpus();
    return million;
}

void label(benchmark::State& state, std::size_t bytes) {
    state.SetLabel(state.range(0) == 0 ? "built-in table" : "1,000,000 records");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_LoadBinary(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(datapacket::read(c.binary));
    }
    label(state, c.binary.size());
}

void BM_LoadXml(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(xmlpacket::read(c.xml));
    }
    label(state, c.xml.size());
}

void BM_ReferencePugixmlParse(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    for (auto _ : state) {
        pugi::xml_document doc;
        auto result = doc.load_buffer(c.xml.data(), c.xml.size());
        benchmark::DoNotOptimize(result);
    }
    label(state, c.xml.size());
}

std::string scratchPath() {
    return "/tmp/product-file-bench." + std::to_string(::getpid());
}

// Both writers put the same bytes into a file of the same path, opened and closed the same way.
void BM_WriteXml(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    std::string path = scratchPath();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        xmlpacket::write(c.data,
                         [&](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), f); });
        std::fclose(f);
    }
    std::remove(path.c_str());
    label(state, c.xml.size());
}

void BM_ReferenceFwrite(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    std::string path = scratchPath();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(c.xml.data(), 1, c.xml.size(), f);
        std::fclose(f);
    }
    std::remove(path.c_str());
    label(state, c.xml.size());
}

// The whole shut-down save: writing, fsync, rename.
void BM_SaveAtomically(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    ProductFile file(scratchPath());
    for (auto _ : state) {
        file.save(c.data);
    }
    std::remove(file.path().c_str());
    label(state, c.xml.size());
}

// The program's shut-down with one change posted (close the table, check the file on disk,
// write, fsync, rename), against BM_SaveAtomically, the save alone of the same versions.
// Opening the table again for the next round is not timed.
void BM_CloseAndSave(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    ProductFile file(scratchPath());
    ProductTable table;
    for (auto _ : state) {
        state.PauseTiming();
        table.open(ProductData(c.data));
        table.last();
        table.edit();
        table.setFieldText(ProductField::Price, u"1.5");
        table.post();
        state.ResumeTiming();
        table.close();
        file.saveIfChanged(table);
    }
    std::remove(file.path().c_str());
    label(state, c.xml.size());
}

// On a shared machine other work only ever adds time: with repetitions, the least time of a
// benchmark is the steadiest figure to compare with its reference.
double leastOf(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// All figures of the built-in table first, then the million's.
const bool kRegistered = [] {
    // Fixed allocator thresholds: by default they move with what earlier benchmarks freed, and
    // decide whether a parse's large blocks come back as fresh pages from the system each time,
    // which swung the reference's figure threefold from one build to the next.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> loads[] = {
        {"BM_LoadBinary", BM_LoadBinary},
        {"BM_LoadXml", BM_LoadXml},
        {"BM_ReferencePugixmlParse", BM_ReferencePugixmlParse},
    };
    const std::pair<const char*, Function> writes[] = {
        {"BM_WriteXml", BM_WriteXml},
        {"BM_ReferenceFwrite", BM_ReferenceFwrite},
        {"BM_SaveAtomically", BM_SaveAtomically},
        {"BM_CloseAndSave", BM_CloseAndSave},
    };
    for (std::int64_t table : {0, 1}) {
        for (const auto& [name, function] : loads) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(table)
                ->Unit(benchmark::kMillisecond)
                ->ComputeStatistics("min", leastOf);
        }
        // Wall-clock time: the file system's part is what these measure too.
        for (const auto& [name, function] : writes) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(table)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->ComputeStatistics("min", leastOf);
        }
    }
    return true;
}();

}  // namespace

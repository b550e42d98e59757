// Loading and writing the product file's packets, each against a reference measured in the
// same run: a fast XML library building its tree from the same bytes (for loading), one
// fwrite of the same number of bytes (for writing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "BuiltinTable.h"
#include "DataPacketReader.h"
#include "PacketBuilder.h"
#include "ProductFile.h"
#include "XmlPacketReader.h"
#include "XmlPacketWriter.h"

namespace {

struct Corpus {
    std::vector<unsigned char> binary;
    std::string xml;
};

Corpus builtinCorpus() {
    auto bytes = builtinInitialTable();
    Corpus c{{bytes.begin(), bytes.end()}, {}};
    c.xml = XmlPacketWriter::write(DataPacketReader::read(c.binary));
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
        std::string barCode =
            "789" + std::to_string(1'000'000'000 + (x >> 34) % 1'000'000'000).substr(1) + "0";
        std::string produto = std::string(words[(x >> 20) % 8]) + " MARCA " + std::to_string(i % 1000) + "G";
        double preco = static_cast<double>((x >> 40) % 20000 + 50) / 100.0;
        data.versions.push_back({4, barCode, produto.substr(0, 18), preco});
        data.changeLog.push_back({i, 0, 4});
    }
    Corpus c{packetbuilder::build(data), XmlPacketWriter::write(data)};
    return c;
}

const Corpus& corpus(std::int64_t which) {
    static const Corpus builtin = builtinCorpus();
    static const Corpus million = millionCorpus();
    return which == 0 ? builtin : million;
}

void label(benchmark::State& state, std::size_t bytes) {
    state.SetLabel(state.range(0) == 0 ? "built-in table" : "1,000,000 records");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_LoadBinary(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(DataPacketReader::read(c.binary));
    }
    label(state, c.binary.size());
}

void BM_LoadXml(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(XmlPacketReader::read(c.xml));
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

// Both writers put their bytes into a file of the same path, opened and closed the same way.
void BM_WriteXml(benchmark::State& state) {
    const Corpus& c = corpus(state.range(0));
    ProductData data = DataPacketReader::read(c.binary);
    if (XmlPacketWriter::write(data) != c.xml) {
        state.SkipWithError("the writer's bytes differ from the reference's");
        return;
    }
    std::string path = scratchPath();
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        XmlPacketWriter::write(
            data, [&](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), f); });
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
    ProductData data = DataPacketReader::read(c.binary);
    ProductFile file(scratchPath());
    for (auto _ : state) {
        file.save(data);
    }
    std::remove(file.path().c_str());
    label(state, c.xml.size());
}

}  // namespace

BENCHMARK(BM_LoadBinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferencePugixmlParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteXml)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceFwrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveAtomically)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

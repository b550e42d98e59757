// What the change journal costs at a million products, each case against the same work
// without it in the same run: an operator's post (time, bytes, syncs), a whole list that
// changes every price (applied in the import's slices), the longest stretch a compaction holds
// the event loop (against saving the product file on it), and the start with 100,000 journaled
// changes against the start with none.
//   journal_cost [RECORDS] [FOLDER]      (defaults: 1000000, a folder made in /tmp)
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/ChangeJournal.h"
#include "catalogue/ListImport.h"
#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "host/ImportFolder.h"
#include "host/ProductSession.h"
#include "tests/support/SampleCatalogue.h"

using namespace consulta::catalogue;
using consulta::host::ProductSession;
using consulta::testing::sampleCatalogue;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Journaled {
    std::optional<ChangeJournal> journal;
    ProductTable table;
};

// The table over the saved file, with a fresh journal (or none) beside it.
void openOver(Journaled& run, const std::string& folder, bool withJournal) {
    ProductFile file(folder + "/DBProdutos.xml");
    ProductData data = file.load({});
    if (withJournal) {
        const std::string path = folder + "/DBProdutos.diario";
        fs::remove(path);
        ChangeJournal::Replay replay;
        run.journal.emplace(ChangeJournal::open(path, data, ChangeJournal::baseOf(data, false, 1), replay));
        run.table.open(std::move(data));
        run.table.setStoredChangeSink(&*run.journal);
    } else {
        run.table.open(std::move(data));
    }
}

void posts(const std::string& folder, std::size_t count) {
    double ms[2] = {};
    std::uint64_t bytes = 0;
    std::uint64_t syncs = 0;
    for (const bool withJournal : {false, true}) {
        Journaled run;
        openOver(run, folder, withJournal);
        const std::uint64_t startBytes = withJournal ? run.journal->sizeInBytes() : 0;
        const Clock::time_point start = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            run.table.moveTo(i * 997 % run.table.rowCount());
            run.table.edit();
            run.table.setFieldText(ProductField::Price, u"12.5");
            run.table.post();
            if (run.journal) {
                run.journal->afterEvent();  // what the end of the operator's event does
            }
        }
        ms[withJournal ? 1 : 0] = msSince(start);
        if (withJournal) {
            bytes = run.journal->sizeInBytes() - startBytes;
            syncs = run.journal->syncCount();
        }
    }
    const auto posted = static_cast<double>(count);
    std::printf("| an operator's post | %.1f µs | %.1f µs | %.0f | %.0f B | %.2f |\n", ms[0] * 1000 / posted,
                ms[1] * 1000 / posted, ms[1] / std::max(ms[0], 1e-9), static_cast<double>(bytes) / posted,
                static_cast<double>(syncs) / posted);
    // What the disk asks for the same bytes: an append and fdatasync, nothing of ours.
    const std::string plain = folder + "/plain";
    const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    const std::string entry(static_cast<std::size_t>(bytes / count), 'x');
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        (void)!::write(fd, entry.data(), entry.size());
        ::fdatasync(fd);
    }
    const double syncMs = msSince(start);
    ::close(fd);
    fs::remove(plain);
    std::printf(
        "| the same bytes appended and fdatasync'ed, alone | | %.1f µs | %.2f (the post against it) | | 1 "
        "|\n",
        syncMs * 1000 / posted, ms[1] / syncMs);
}

void wholeList(const std::string& folder, std::size_t records) {
    ProductData listed = sampleCatalogue(records);
    for (ProductVersion& v : listed.versions) {
        v.setPrice(v.price().value_or(0) + 1);
    }
    double ms[2] = {};
    std::uint64_t bytes = 0;
    std::uint64_t syncs = 0;
    double longestSlice[2] = {};
    for (const bool withJournal : {false, true}) {
        Journaled run;
        openOver(run, folder, withJournal);
        ListImport import(run.table, ProductList(listed, ListKind::Whole), u"produtos.csv", 100);
        const Clock::time_point start = Clock::now();
        if (run.journal) {
            run.journal->openGroup(u"produtos.csv");
        }
        for (;;) {
            const Clock::time_point slice = Clock::now();
            const ListImport::Progress progress = import.step(consulta::host::ImportFolder::kSliceBudget);
            if (run.journal) {
                run.journal->afterEvent();
            }
            longestSlice[withJournal ? 1 : 0] = std::max(longestSlice[withJournal ? 1 : 0], msSince(slice));
            if (progress != ListImport::Progress::Working) {
                break;
            }
        }
        if (run.journal) {
            run.journal->closeGroup();
            bytes = run.journal->sizeInBytes();
            syncs = run.journal->syncCount();
        }
        ms[withJournal ? 1 : 0] = msSince(start);
    }
    std::printf("| a whole list changing %zu prices | %.0f ms | %.0f ms | %.2f | %.1f MB | %llu |\n", records,
                ms[0], ms[1], ms[1] / ms[0], static_cast<double>(bytes) / 1e6,
                static_cast<unsigned long long>(syncs));
    std::printf("| its longest slice | %.1f ms | %.1f ms | %.2f | | |\n", longestSlice[0], longestSlice[1],
                longestSlice[1] / longestSlice[0]);
}

// The event loop's longest stretch without a turn while a compaction runs, measured by a 1 ms
// timer, against saving the product file on this thread.
void compaction(const std::string& folder, std::size_t changes) {
    ProductFile reference(folder + "/DBProdutos.xml");
    const ProductData data = reference.load({});
    const Clock::time_point saveStart = Clock::now();
    reference.save(data);
    const double saveMs = msSince(saveStart);

    fs::remove(folder + "/DBProdutos.diario");
    ProductSession session(ProductFile(folder + "/DBProdutos.xml"), {});
    session.claim();
    session.open({});
    session.setNoticeSink([](const QString&) {});
    ProductTable& table = session.table();
    table.setChangeListener(nullptr);
    for (std::size_t i = 0; i < changes; ++i) {
        table.replaceRecord(i * 7 % table.rowCount(), VersionValues{0, "1", "X", 1.0});
    }
    session.makeDurable();
    double longest = 0;
    Clock::time_point last = Clock::now();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(last));
        last = Clock::now();
        if (!session.compacting() && session.journal()->changeCount() == 0) {
            QCoreApplication::exit(0);
        }
    });
    beat.start(1);
    QTimer::singleShot(50, [&] {
        const Clock::time_point asked = Clock::now();
        session.compact();
        longest = std::max(longest, msSince(asked));
        last = Clock::now();
    });
    QCoreApplication::exec();
    std::printf(
        "| compaction's longest stretch on the event loop | %.0f ms (the save on it) | %.1f ms | %.3f | | "
        "|\n",
        saveMs, longest, longest / saveMs);
    session.closeAndSave();
}

void startUp(const std::string& folder, std::size_t changes) {
    // The product file without the journaled changes, and a journal that holds them.
    fs::remove(folder + "/DBProdutos.diario");
    {
        Journaled run;
        openOver(run, folder, true);
        for (std::size_t i = 0; i < changes; ++i) {
            run.table.replaceRecord(i * 7 % run.table.rowCount(), VersionValues{0, "1", "X", 1.0});
        }
        run.journal->makeDurable();
    }
    const std::uint64_t journalBytes = fs::file_size(folder + "/DBProdutos.diario");
    auto start = [&](bool replaying) {
        ProductFile file(folder + "/DBProdutos.xml");
        const Clock::time_point begin = Clock::now();
        ProductData data = file.load({});
        if (replaying) {
            ChangeJournal::Replay replay;
            ChangeJournal::open(folder + "/DBProdutos.diario", data, ChangeJournal::baseOf(data, false, 1),
                                replay);
        }
        ProductTable table;
        table.open(std::move(data));
        return msSince(begin);
    };
    const std::string kept = folder + "/kept.diario";
    fs::copy_file(folder + "/DBProdutos.diario", kept, fs::copy_options::overwrite_existing);
    const double none = start(false);
    const double replayed = start(true);
    fs::rename(kept, folder + "/DBProdutos.diario");
    std::printf("| the start with %zu journaled changes | %.0f ms (none) | %.0f ms | %.2f | %.1f MB | |\n",
                changes, none, replayed, replayed / none, static_cast<double>(journalBytes) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    std::string folder = argc > 2 ? argv[2] : "";
    if (folder.empty()) {
        char pattern[] = "/tmp/journal-bench.XXXXXX";
        folder = ::mkdtemp(pattern);
    }
    ProductFile(folder + "/DBProdutos.xml").save(sampleCatalogue(records));
    std::printf("%zu products in %s\n\n", records, folder.c_str());
    std::printf("| Case | Without the journal | With it | Ratio | Journal bytes | Syncs |\n");
    std::printf("|---|---|---|---|---|---|\n");
    posts(folder, 200);
    wholeList(folder, records);
    compaction(folder, 100000);
    startUp(folder, 100000);
    if (argc <= 2) {
        fs::remove_all(folder);
    }
    return 0;
}

// The import folder's apply at a million products, as the program runs it: the list read and
// indexed (the worker thread's part, timed apart), then applied a slice at a time on this
// thread with the product page shown over the table, each slice followed by the events it
// caused (the repaint included). Reports each case's longest slice against the 100 ms query
// tick, and the resident memory before, during and after.
//   import_apply [RECORDS]      (QT_QPA_PLATFORM=offscreen without a display)
#include <malloc.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "bench/DirectPageHooks.h"
#include "bench/ProcessStatus.h"
#include "catalogue/ListImport.h"
#include "catalogue/ProductTable.h"
#include "catalogue/csv/ProductCsv.h"
#include "page/ProductPage.h"
#include "tests/support/SampleCatalogue.h"

using consulta::bench::directHooks;
using consulta::bench::statusKib;

using namespace consulta::catalogue;
using namespace consulta::page;
using namespace consulta::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kTickMs = 100;

// The peak from here on: the kernel resets VmHWM to the present size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The shop's export: every record, `changedEvery`th one with another price (0: none).
std::string exportOf(std::size_t records, std::size_t changedEvery) {
    ProductData data = sampleCatalogue(records);
    for (std::size_t i = 0; changedEvery != 0 && i < records; i += changedEvery) {
        data.versions[i].setPrice(data.versions[i].price().value_or(0) + 1);
    }
    return csv::productcsv::write(data, csv::productcsv::Form::Spreadsheet);
}

void runCase(const char* name, std::size_t tableRecords, const std::string& csvText) {
    ProductTable table;
    table.open(sampleCatalogue(tableRecords));
    ProductPage page(table, u'.', directHooks());
    page.resize(530, 400);
    page.show();
    QApplication::processEvents();
    if (tableRecords > 0) {
        table.moveTo(tableRecords / 2);
    }
    QApplication::processEvents();
    ::malloc_trim(0);
    const long before = statusKib("VmRSS");
    resetPeak();

    const Clock::time_point readStart = Clock::now();
    std::optional<ProductList> list;
    {
        // As the import folder reads: the first thousand notes kept, the others counted.
        csv::productcsv::Import read = csv::productcsv::read(csvText, 1000);
        list.emplace(std::move(read.data), ListKind::Whole);
    }
    ::malloc_trim(0);  // as the worker does once the list is read
    const double readMs = msSince(readStart);
    const long peakRead = statusKib("VmHWM");
    resetPeak();

    std::optional<ListImport> import;
    import.emplace(table, std::move(*list), u"produtos.csv", ListImport::kDefaultMaxDeletedPercent);
    list.reset();
    double longest = 0;
    double total = 0;
    int slices = 0;
    for (ListImport::Progress progress = ListImport::Progress::Working;
         progress == ListImport::Progress::Working;) {
        const Clock::time_point start = Clock::now();
        progress = import->step(std::chrono::milliseconds(20));
        QApplication::processEvents();
        const double ms = msSince(start);
        longest = std::max(longest, ms);
        total += ms;
        ++slices;
    }
    const long peakApply = statusKib("VmHWM");
    const ListImport::Counts counts = import->counts();
    import.reset();  // the list goes with it, as the program lets it go once applied
    ::malloc_trim(0);
    const long after = statusKib("VmRSS");
    std::printf(
        "%-28s read+index %7.0f ms (worker) | apply %7.1f ms in %4d slices, longest %5.1f ms = %.2f ticks | "
        "%zu new, %zu changed, %zu deleted | rss before %ld MiB, peak reading %ld MiB, peak applying %ld "
        "MiB, "
        "after %ld MiB\n",
        name, readMs, total, slices, longest, longest / kTickMs, counts.inserted, counts.updated,
        counts.deleted, before / 1024, peakRead / 1024, peakApply / 1024, after / 1024);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::size_t records = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const struct {
        const char* name;
        std::size_t table;
        std::size_t changedEvery;
    } cases[] = {
        {"1% changed", records, 100},
        {"100% unchanged", records, 0},
        {"whole list, all new", 0, 0},
    };
    for (const auto& c : cases) {
        const std::string text = exportOf(records, c.changedEvery);
        runCase(c.name, c.table, text);
    }
    return 0;
}

// The resident memory of a process holding the product table, loaded as the program loads it
// at start-up: the product file read and the table opened from it. Prints
// "rss_kib=<now> file_bytes=<size of the file> hwm_kib=<peak>", from /proc/self/status.
//   loaded_table_memory PRODUCT_FILE
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "bench/ProcessStatus.h"
#include "catalogue/ProductFile.h"
#include "catalogue/ProductTable.h"
#include "resources/BuiltinTable.h"

using consulta::bench::statusKib;

namespace {}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: loaded_table_memory PRODUCT_FILE\n");
        return 2;
    }
    try {
        consulta::catalogue::ProductFile file(argv[1]);
        consulta::catalogue::ProductTable table;
        table.open(file.load(consulta::resources::builtinInitialTable()));
        struct stat st {};
        const long long fileBytes = ::stat(argv[1], &st) == 0 ? static_cast<long long>(st.st_size) : 0;
        std::printf("rss_kib=%ld file_bytes=%lld hwm_kib=%ld rows=%zu\n", statusKib("VmRSS"), fileBytes,
                    statusKib("VmHWM"), table.rowCount());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "loaded_table_memory: %s\n", e.what());
        return 1;
    }
    return 0;
}

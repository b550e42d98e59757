// Resident memory with a product file's table loaded as the program loads it, beside the
// file's size: prints "rss_kib=<n> file_bytes=<n>".
//   loaded_table_memory FILE
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "ProductFile.h"
#include "ProductTable.h"

namespace {

long residentKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: loaded_table_memory FILE\n";
        return 2;
    }
    struct stat st {};
    if (::stat(argv[1], &st) == -1) {
        std::perror(argv[1]);
        return 1;
    }
    consulta::catalogue::ProductFile file(argv[1]);
    consulta::catalogue::ProductTable table;
    table.open(file.load({}));
    std::cout << "rss_kib=" << residentKib() << " file_bytes=" << st.st_size << " rows=" << table.rowCount()
              << "\n";
    return 0;
}

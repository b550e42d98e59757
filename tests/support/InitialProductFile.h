// The one-record product file the whole-program tests start from, and what a run left in a
// product file, for the tests that end a program and check its save.
#pragma once

#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "catalogue/ProductData.h"
#include "catalogue/ProductFile.h"
#include "catalogue/XmlPacketWriter.h"

namespace consulta::testing {

// 7891000100103 "INICIAL" 2.5, inserted once.
inline void writeInitialProductFile(const std::string& path) {
    catalogue::ProductData initial;
    initial.append({4, "7891000100103", "INICIAL", 2.5});
    initial.changeLog = {{1, 0, 4}};
    std::ofstream(path, std::ios::binary) << catalogue::xmlpacket::write(initial);
}

// The barcodes and row states of the versions in the file at `path`.
inline std::set<std::pair<std::string, int>> recordsInProductFile(const std::string& path) {
    std::set<std::pair<std::string, int>> records;
    const catalogue::ProductData data = catalogue::ProductFile(path).load({});
    for (std::size_t i = 0; i < data.versions.size(); ++i) {
        const catalogue::VersionValues version = data.version(i);
        records.insert({std::string(version.barcode.value_or("(blank)")), version.rowState});
    }
    return records;
}

}  // namespace consulta::testing

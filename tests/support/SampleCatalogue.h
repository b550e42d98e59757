// A generated catalogue of any size for tests and benchmarks: distinct 13-digit barcodes in order,
// short descriptions, prices in cents.
#pragma once

#include <cstdint>
#include <string>

#include "catalogue/ProductData.h"

namespace consulta::testing {

inline std::string sampleBarcode(std::size_t i) {
    std::string digits = std::to_string(i);
    return "789" + std::string(10 - digits.size(), '0') + digits;
}

inline catalogue::ProductData sampleCatalogue(std::size_t n) {
    catalogue::ProductData data;
    data.versions.reserve(n);
    data.changeLog.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        data.append({catalogue::rowstate::kInserted, sampleBarcode(i), "PRODUTO " + std::to_string(i % 1000),
                     static_cast<double>(i % 10000) / 100});
        data.changeLog.push_back({static_cast<std::uint32_t>(i + 1), 0, catalogue::changekind::kInsert});
    }
    return data;
}

}  // namespace consulta::testing

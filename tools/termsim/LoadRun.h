// termsim's load mode: many terminals querying at a steady total rate, with the answers'
// latency measured from each query's send to its answer.
#pragma once

#include <string>
#include <vector>

#include "Options.h"

namespace consulta::termsim {

class LoadRun {
public:
    LoadRun(const Options& options, std::vector<std::string> barcodes);
    // Runs to the end and prints the figures; 0 when every query was answered, 2 otherwise.
    int run();

private:
    const Options& options_;
    std::vector<std::string> barcodes_;
};

}  // namespace consulta::termsim

// A field of /proc/self/status in KiB (VmRSS, VmHWM), for the benchmarks that report memory.
#pragma once

#include <fstream>
#include <string>

namespace consulta::bench {

// -1 when the field is missing.
inline long statusKib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

}  // namespace consulta::bench

// How long day files are kept: the ones named for a day more than `keepDays` before today
// are removed; nothing else in the folder is touched.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "record/RecordSink.h"

namespace consulta::record::retention {

inline constexpr int kDefaultKeepDays = 400;

// The day file's name, "AAAA-MM-DD.csv".
std::string fileNameOf(std::chrono::sys_days day);
// Removes the expired day files; answers the errors met (empty when all went).
std::vector<std::string> sweep(RecordSink& sink, std::chrono::sys_days today, int keepDays);

}  // namespace consulta::record::retention

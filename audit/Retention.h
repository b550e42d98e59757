// How long day files are kept. A day file is removed only when it is more than `keepDays`
// older than today and than the newest day file in the folder, and never while today is
// before that newest file's date: a clock set wrong (years behind, months ahead) cannot make
// the record look expired. The files the run wrote itself are neither removed nor counted
// as the newest (under a wrong clock they carry its date). Nothing else in the folder is
// touched.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "audit/AuditSink.h"

namespace consulta::audit::retention {

inline constexpr int kDefaultKeepDays = 400;

// The day file's name, "AAAA-MM-DD.csv".
std::string fileNameOf(std::chrono::sys_days day);

struct Sweep {
    std::vector<std::string> removed;  // the names of the files removed
    std::vector<std::string> errors;   // the removals that failed, each naming its file
};

// Removes the expired day files of the sink's folder.
Sweep sweep(AuditSink& sink, std::chrono::sys_days today, int keepDays,
            const std::set<std::string>& filesOfThisRun);

}  // namespace consulta::audit::retention

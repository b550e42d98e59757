#include "audit/Retention.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "audit/AuditTime.h"

namespace consulta::audit::retention {

namespace {

constexpr std::string_view kExtension = ".csv";

std::optional<std::chrono::sys_days> dayOfFile(std::string_view name) {
    if (name.size() != 10 + kExtension.size() || !name.ends_with(kExtension)) {
        return std::nullopt;
    }
    return audittime::parseDay(name.substr(0, 10));
}

}  // namespace

std::string fileNameOf(std::chrono::sys_days day) {
    return audittime::dayText(day) + std::string(kExtension);
}

Sweep sweep(AuditSink& sink, std::chrono::sys_days today, int keepDays,
            const std::set<std::string>& filesOfThisRun) {
    std::vector<std::pair<std::string, std::chrono::sys_days>> dayFiles;
    std::optional<std::chrono::sys_days> newest;
    for (std::string& name : sink.fileNames()) {
        const auto day = dayOfFile(name);
        if (!day || filesOfThisRun.contains(name)) {
            continue;
        }
        newest = newest ? std::max(*newest, *day) : *day;
        dayFiles.emplace_back(std::move(name), *day);
    }
    Sweep result;
    // Today before the newest day file: the clock is behind the record, not the record old.
    if (newest && today < *newest) {
        return result;
    }
    const std::chrono::sys_days countedFrom = newest ? std::min(today, *newest) : today;
    const std::chrono::sys_days oldestKept = countedFrom - std::chrono::days(keepDays);
    for (auto& [name, day] : dayFiles) {
        if (day >= oldestKept) {
            continue;
        }
        if (std::string error = sink.remove(name); !error.empty()) {
            result.errors.push_back(std::move(error));
        } else {
            result.removed.push_back(std::move(name));
        }
    }
    return result;
}

}  // namespace consulta::audit::retention

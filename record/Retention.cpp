/*
 * Names the day files and removes the expired ones through the sink. The age of a file is read
 * from its name alone.
 */
#include "record/Retention.h"

#include <string_view>

#include "record/RecordTime.h"

namespace consulta::record::retention {

namespace {
constexpr std::string_view kExtension = ".csv";
}

std::string fileNameOf(std::chrono::sys_days day) {
    return recordtime::dayText(day) + std::string(kExtension);
}

std::vector<std::string> sweep(RecordSink& sink, std::chrono::sys_days today, int keepDays) {
    std::vector<std::string> errors;
    // With today 2026-12-21 and keepDays 1 this is 2026-12-20: that day's file stays and the one
    // of the 19th goes.
    const std::chrono::sys_days oldestKept = today - std::chrono::days(keepDays);
    for (const std::string& name : sink.fileNames()) {
        const std::string_view text(name);
        // Ten characters of date and four of extension. The length is checked first, so the substr
        // below always has its ten characters.
        if (text.size() != 10 + kExtension.size() || !text.ends_with(kExtension)) {
            continue;
        }
        const auto day = recordtime::parseDay(text.substr(0, 10));
        if (day && *day < oldestKept) {
            // A failed removal is noted and the sweep goes on with the next name.
            if (std::string error = sink.remove(name); !error.empty()) {
                errors.push_back(std::move(error));
            }
        }
    }
    return errors;
}

}  // namespace consulta::record::retention

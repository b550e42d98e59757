// The activity log: append one line and empty, over the window's text box. Each append
// costs the same however long the log is.
#pragma once

#include <string_view>

#include "service/WindowPorts.h"

namespace consulta::service {

class ActivityLog {
public:
    explicit ActivityLog(LogDocument& document) : document_(document) {}

    // Adds `line` on a line of its own at the end and shows it. Never fails.
    void appendLine(std::u16string_view line);
    // Removes the whole text, including anything the operator typed.
    void clear();

private:
    LogDocument& document_;
};

}  // namespace consulta::service

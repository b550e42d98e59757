// The activity log: append one line and empty, over the window's text box. Each append
// costs the same however long the log is. Besides the box, the log keeps its last lines and
// tells each appended line to whoever listens (the web console's live monitor), so every
// program's log can be followed from elsewhere, the server's too, whose stream keeps nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/WindowPorts.h"

namespace consulta::service {

class LogListener {
public:
    virtual ~LogListener() = default;
    // `line` as the program appended it; what the operator typed into the window's box is not
    // a line of the log. Called on the log's thread; must not add or remove listeners.
    virtual void lineAppended(std::u16string_view line) = 0;
};

class ActivityLog {
public:
    // The lines kept for a listener that comes late.
    static constexpr std::size_t kKeptLines = 1000;

    explicit ActivityLog(LogDocument& document) : document_(document) {}

    // Adds `line` on a line of its own at the end and shows it. Never fails.
    void appendLine(std::u16string_view line);
    // Removes the whole text, including anything the operator typed. The kept lines stay: the
    // operator emptied the box in front of them, not the log others follow.
    void clear();

    // `listener` hears every line appended from now on, until removed; it must be removed
    // before it goes.
    void addListener(LogListener& listener);
    void removeListener(LogListener& listener);
    // The last lines appended, at most kKeptLines, oldest first.
    template <typename Visit>
    void forEachKeptLine(Visit visit) const {
        const std::size_t first = keptCount_ < kKeptLines ? 0 : next_;
        for (std::size_t taken = 0; taken < keptCount_; ++taken) {
            visit(std::u16string_view(kept_[(first + taken) % kKeptLines]));
        }
    }
    // How many lines were appended since the log was made: the last one's number, counting
    // from 1, so a listener can say which lines it has.
    std::uint64_t linesAppended() const { return linesAppended_; }

private:
    LogDocument& document_;
    std::array<std::u16string, kKeptLines> kept_;
    std::size_t next_ = 0;  // the slot the next line takes
    std::size_t keptCount_ = 0;
    std::uint64_t linesAppended_ = 0;
    std::vector<LogListener*> listeners_;
};

}  // namespace consulta::service

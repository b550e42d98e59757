#include "service/ActivityLog.h"

#include <algorithm>
#include <string>

namespace consulta::service {

namespace {
constexpr std::u16string_view kLineBreak = u"\r\n";
}

void ActivityLog::appendLine(std::u16string_view line) {
    std::u16string text;
    text.reserve(line.size() + kLineBreak.size());
    // The operator may have typed after the last line break; the new line then starts on a
    // line of its own and brings no break of its own.
    if (document_.isEmpty() || document_.endsWithLineBreak()) {
        text.append(line).append(kLineBreak);
    } else {
        text.append(kLineBreak).append(line);
    }
    document_.insertAtEnd(text);
    document_.moveCaretToEnd();
    // The slot's storage is reused, so keeping a line allocates only when it is longer than the
    // one it replaces.
    kept_[next_].assign(line);
    next_ = (next_ + 1) % kKeptLines;
    keptCount_ = std::min(keptCount_ + 1, kKeptLines);
    ++linesAppended_;
    for (LogListener* listener : listeners_) {
        listener->lineAppended(line);
    }
}

void ActivityLog::clear() {
    document_.clearAll();
}

void ActivityLog::addListener(LogListener& listener) {
    listeners_.push_back(&listener);
}

void ActivityLog::removeListener(LogListener& listener) {
    std::erase(listeners_, &listener);
}

}  // namespace consulta::service

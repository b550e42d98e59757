#include "service/ActivityLog.h"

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
}

void ActivityLog::clear() {
    document_.clearAll();
}

}  // namespace consulta::service

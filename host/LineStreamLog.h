// The activity log without a window: each line written to a stream (standard output) as it
// is appended, one line per line and flushed at once, so the journal has it under systemd.
// The log keeps nothing in memory: its cost per line is the write alone, however long it runs.
#pragma once

#include <cstdio>

#include "service/WindowPorts.h"

namespace consulta::host {

class LineStreamLog final : public service::LogDocument {
public:
    explicit LineStreamLog(std::FILE* stream) : stream_(stream) {}

    bool isEmpty() const override { return !written_; }
    // Nobody types into a stream: every append brings its own line break.
    bool endsWithLineBreak() const override { return true; }
    // The log's CR LF line breaks become LF, the line ending of a stream.
    void insertAtEnd(std::u16string_view text) override;
    void moveCaretToEnd() override {}
    // What was written stays written.
    void clearAll() override {}

private:
    std::FILE* stream_;
    bool written_ = false;
};

}  // namespace consulta::host

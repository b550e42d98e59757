// The activity log's text box MemoRecv as the service's LogDocument: appends at the end of the
// document in constant time, outside the box's undo history. It holds the last lines only
// (100,000 unless CONSULTA_LOG_LINHAS says otherwise) and drops the oldest, at a constant cost
// per line: every line is kept on disk by the shop's record, and an unbounded box grew the
// program by hundreds of megabytes a day under a busy terminal.
#pragma once

#include "service/WindowPorts.h"

class QPlainTextEdit;

namespace consulta::console {

class PlainTextLog final : public service::LogDocument {
public:
    static constexpr int kDefaultLineLimit = 100'000;
    static constexpr const char* kLineLimitVariable = "CONSULTA_LOG_LINHAS";

    // The box's undo history is switched off for good: appends must not be undoable. The box
    // keeps the last `lineLimit` lines.
    PlainTextLog(QPlainTextEdit& edit, int lineLimit);
    // The limit the shop set in the environment, or the default.
    static int lineLimitFromEnvironment();

    bool isEmpty() const override;
    bool endsWithLineBreak() const override;
    void insertAtEnd(std::u16string_view text) override;
    void moveCaretToEnd() override;
    void clearAll() override;

private:
    QPlainTextEdit& edit_;
};

}  // namespace consulta::console

// The activity log's text box MemoRecv as the service's LogDocument: appends at the end of the
// document in constant time, outside the box's undo history.
#pragma once

#include "service/WindowPorts.h"

class QPlainTextEdit;

namespace consulta::console {

class PlainTextLog final : public service::LogDocument {
public:
    // The box's undo history is switched off for good: appends must not be undoable.
    explicit PlainTextLog(QPlainTextEdit& edit);

    bool isEmpty() const override;
    bool endsWithLineBreak() const override;
    void insertAtEnd(std::u16string_view text) override;
    void moveCaretToEnd() override;
    void clearAll() override;

private:
    QPlainTextEdit& edit_;
};

}  // namespace consulta::console

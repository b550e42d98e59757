#include "console/PlainTextLog.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "common/EnvironmentSetting.h"

namespace consulta::console {

PlainTextLog::PlainTextLog(QPlainTextEdit& edit, int lineLimit) : edit_(edit) {
    edit_.document()->setUndoRedoEnabled(false);
    // A text that ends with a line break has one block more than lines: the empty last one.
    edit_.setMaximumBlockCount(lineLimit + 1);
}

int PlainTextLog::lineLimitFromEnvironment() {
    return common::EnvironmentSetting{kLineLimitVariable, kDefaultLineLimit, 1, 10'000'000}.read();
}

bool PlainTextLog::isEmpty() const {
    return edit_.document()->isEmpty();
}

// Reading the text back would cost the whole log; an empty last block after a first one is
// exactly a text that ends with a line break.
bool PlainTextLog::endsWithLineBreak() const {
    const QTextDocument& document = *edit_.document();
    return document.blockCount() > 1 && document.lastBlock().length() == 1;
}

void PlainTextLog::insertAtEnd(std::u16string_view text) {
    QTextCursor cursor(edit_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringView(text).toString());
}

void PlainTextLog::moveCaretToEnd() {
    QTextCursor caret = edit_.textCursor();
    caret.movePosition(QTextCursor::End);
    edit_.setTextCursor(caret);
    edit_.verticalScrollBar()->setValue(edit_.verticalScrollBar()->maximum());
}

void PlainTextLog::clearAll() {
    edit_.document()->clear();
}

}  // namespace consulta::console

#include "console/TerminalListPort.h"

#include <QListWidgetItem>
#include <QSignalBlocker>
#include <limits>

#include "console/TerminalList.h"
#include "service/ListError.h"

namespace consulta::console {

namespace {

constexpr int kItemHeight = 13;

}  // namespace

TerminalListPort::TerminalListPort(TerminalList& list) : list_(list) {}

void TerminalListPort::clear() {
    const QSignalBlocker blocker(list_);
    list_.clear();
}

// A list box counts its entries in an int and takes none past the largest one.
void TerminalListPort::append(std::u16string_view entry) {
    if (list_.count() == std::numeric_limits<int>::max()) {
        throw service::ListError("Unable to insert a line");
    }
    const QSignalBlocker blocker(list_);
    auto* item = new QListWidgetItem(QStringView(entry).toString());
    item->setSizeHint(QSize(0, kItemHeight));
    list_.addItem(item);
}

// The current entry counts only while it is selected: a Ctrl+click can leave one current
// and unselected.
int TerminalListPort::selectedPosition() const {
    const QListWidgetItem* current = list_.currentItem();
    return current != nullptr && current->isSelected() ? list_.currentRow() : -1;
}

void TerminalListPort::setSelectedPosition(int position) {
    const QSignalBlocker blocker(list_);
    if (position < 0 || position >= list_.count()) {
        list_.setCurrentRow(-1);
        list_.clearSelection();
        return;
    }
    list_.setCurrentRow(position);
}

}  // namespace consulta::console

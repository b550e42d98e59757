/*
 * Keeps terminal entries in order with one selected position, -1 meaning none.
 */
#include "host/MemoryTerminalList.h"

namespace consulta::host {

void MemoryTerminalList::clear() {
    entries_.clear();
    selected_ = -1;
}

void MemoryTerminalList::append(std::u16string_view entry) {
    entries_.emplace_back(entry);
}

void MemoryTerminalList::setSelectedPosition(int position) {
    // With 3 entries, 2 is kept, while 3 becomes -1.
    const bool inside = position >= 0 && static_cast<std::size_t>(position) < entries_.size();
    selected_ = inside ? position : -1;
}

}  // namespace consulta::host

// The connected-terminal list without a window: the entries and the selection kept in memory.
#pragma once

#include <string>
#include <vector>

#include "service/WindowPorts.h"

namespace consulta::host {

class MemoryTerminalList final : public service::TerminalListView {
public:
    void clear() override;
    void append(std::u16string_view entry) override;
    int selectedPosition() const override { return selected_; }
    // A position outside the list selects nothing.
    void setSelectedPosition(int position) override;

private:
    std::vector<std::u16string> entries_;
    int selected_ = -1;
};

}  // namespace consulta::host

// The connected-terminal list ListTerms as the service's TerminalListView. The service's own
// changes are made with the list's signals blocked, so they never run the operator's pick.
#pragma once

#include "service/WindowPorts.h"

namespace consulta::console {

class TerminalList;

class TerminalListPort final : public service::TerminalListView {
public:
    explicit TerminalListPort(TerminalList& list);

    void clear() override;
    void append(std::u16string_view entry) override;
    int selectedPosition() const override;
    void setSelectedPosition(int position) override;

private:
    TerminalList& list_;
};

}  // namespace consulta::console

// The terminal service's handlers: link start-up, start/stop, the 100 ms barcode query
// cycle, the 3 s connected-terminal refresh with the operator's pick, and instant messages.
// The window forwards its events here; every failure is thrown to the window's one guard.
#pragma once

#include <cstdint>
#include <vector>

#include "ActivityLog.h"
#include "TerminalLink.h"
#include "WindowPorts.h"

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::service {

inline constexpr Rgb kStoppedColour{255, 0, 0};
inline constexpr Rgb kRunningColour{0, 128, 0};

struct ServicePorts {
    link::TerminalLink& link;
    catalogue::ProductTable& table;
    ActivityLog& log;
    ServiceIndicators& indicators;
    TerminalListView& terminals;
    ServiceTimer& timer100ms;
    ServiceTimer& timer3Seg;
    MessageBoxes& boxes;
    MessageForm& messageForm;
};

class TerminalService {
public:
    explicit TerminalService(ServicePorts ports);

    // FormCreate, step 1: nothing picked yet.
    void resetSelection();
    // FormCreate, step 3: initialise the link, log its version, show the stopped state.
    void linkStartUp();

    void BtnIniciarClick();
    void Timer100msTimer();
    void Timer3SegTimer();
    // The operator changed the selection in the terminal list.
    void ListTermsClick();
    void BtnMsgSendClick();

    std::int32_t selectedSocket() const { return selectedSocket_; }
    const TTABSOCK& tabTerms() const { return tabTerms_; }

private:
    void start();
    void stop();
    // The link refused a start or stop: a log line and a message box with the same text.
    void reportRefusal(std::u16string_view text);

    ServicePorts ports_;
    TTABSOCK tabTerms_{};
    std::int32_t selectedSocket_ = -1;
    // The TabTerms slot each listed entry was built from, by list position.
    std::vector<int> entrySlots_;
};

}  // namespace consulta::service

// The terminal service's handlers: link start-up, start/stop, the 100 ms barcode query
// cycle, the 3 s connected-terminal refresh with the operator's pick, and instant messages.
// The window forwards its events here; every failure is thrown to the window's one guard.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "link/TerminalLink.h"
#include "service/ActivityLog.h"
#include "service/AnswerStatistics.h"
#include "service/PriceLookup.h"
#include "service/ShopEvents.h"
#include "service/WindowPorts.h"

namespace consulta::catalogue {
class ProductTable;
}  // namespace consulta::catalogue

namespace consulta::service {

inline constexpr Rgb kStoppedColour{255, 0, 0};
inline constexpr Rgb kRunningColour{0, 128, 0};
// The start/stop button's caption: what a click does next.
inline constexpr std::u16string_view kStoppedCaption = u"Iniciar";
inline constexpr std::u16string_view kRunningCaption = u"Parar";
// The two timers' intervals: the query cycle and the connected-terminal refresh.
inline constexpr int kQueryIntervalMs = 100;
inline constexpr int kRefreshIntervalMs = 3000;

// How many waiting queries one tick of the query cycle answers: at most `queriesPerTick`, and
// none more once `budget` has passed since the tick began, so a burst in a large store never
// holds the user-interface thread for long. The clock is a parameter so tests can move time.
struct QueryCycleLimits {
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kQueriesPerTickVariable = "CONSULTA_CONSULTAS_POR_CICLO";
    static constexpr int kMostQueriesPerTick = 1000;

    int queriesPerTick = 1;
    Clock::duration budget = std::chrono::milliseconds(20);
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // The shop's number of queries per tick from the environment (unset: one); the budget and
    // the clock as above.
    static QueryCycleLimits fromEnvironment();
};

struct ServicePorts {
    link::TerminalLink& link;
    catalogue::ProductTable& table;
    ActivityLog& log;
    ServiceIndicators& indicators;
    TerminalListView& terminals;
    ServiceTimer& queryTimer;
    ServiceTimer& refreshTimer;
    MessageBoxes& boxes;
    MessageForm& messageForm;
};

class TerminalService {
public:
    explicit TerminalService(ServicePorts ports);

    // At the window's creation, first: nothing picked yet.
    void resetSelection();
    // At the window's creation, after the monitor page is shown: initialise the link, log its
    // version, show the stopped state.
    void initializeLink();

    // Where a refused start or stop is shown besides the log: in the window's box (the start/stop
    // button), or only to the caller, who shows it itself (the web console).
    enum class RefusalShown { InBox, ToCaller };
    // The start/stop button: starts the link's server when stopped, stops it when running. The
    // link's refusal text when it refused, empty when it accepted.
    std::u16string_view toggleService(RefusalShown shown = RefusalShown::InBox);
    // Since the last start the link accepted, and until a stop it accepted.
    bool running() const { return running_; }
    // Every 100 ms while running: answers the waiting barcodes, oldest first, as far as the
    // limits let one tick go. A failing query ends the tick; those behind it wait for the next.
    void answerWaitingQueries();
    // Answers the oldest waiting barcode and logs it; false when none waits.
    bool answerNextQuery();
    // Every 3 s while running: rebuilds the terminal list, keeping the picked terminal selected.
    void refreshTerminals();
    // The operator changed the selection in the terminal list.
    void pickTerminal();
    // The message page's send button: the two lines and their display time to the selected terminal.
    void sendMessage();
    // The same message to `target` from another control than the page (the web console): the
    // same send, report and log line.
    void sendMessageTo(const link::ConnectedTerminal& target, std::u16string_view line1,
                       std::u16string_view line2, std::int32_t displayTime);

    // One query per tick until set.
    void setQueryCycleLimits(QueryCycleLimits limits) { limits_ = std::move(limits); }

    // Where the service reports what it did (the shop's record); none until set. `events`
    // must outlive the service or be replaced first.
    void setEvents(service::ShopEvents& events) { events_ = &events; }
    // Others told the same as the record (the web console's monitor and terminal table), until
    // removed; each must be removed before it goes.
    void addListener(service::ShopEvents& listener);
    void removeListener(service::ShopEvents& listener);

    // The weighed-item label layouts the queries are read with; CONSULTA_BALANCA's until set.
    void setLabelLayouts(catalogue::LabelLayouts layouts) { lookup_.setLabelLayouts(std::move(layouts)); }
    // Today's date for promotions: the system's local time until set; `clock` must outlive
    // the service.
    void setClock(const common::LocalClock& clock) { lookup_.setClock(clock); }

    // The terminals connected as of the last refresh (every 3 s while running).
    const std::vector<link::ConnectedTerminal>& listedTerminals() const { return listed_; }
    // Every answer of the run, for the monitoring.
    const AnswerStatistics& answerStatistics() const { return statistics_; }

    // The socket of the terminal the operator picked; nothing when none is picked.
    std::optional<std::int32_t> selectedSocket() const { return selectedSocket_; }

private:
    // The link's refusal text, empty when it accepted.
    std::u16string_view start(RefusalShown shown);
    std::u16string_view stop(RefusalShown shown);
    // The link refused a start or stop: a log line and, from the button, a message box with the
    // same text.
    std::u16string_view reportRefusal(std::u16string_view text, RefusalShown shown);
    // Tells the record and every listener.
    template <typename Tell>
    void report(Tell tell);
    // The terminal of the selected entry, which a pick or a refresh leaves picked too;
    // nothing when no entry is selected.
    std::optional<link::ConnectedTerminal> selectedTerminal() const;

    ServicePorts ports_;
    QueryCycleLimits limits_;
    service::ShopEvents* events_;
    std::vector<service::ShopEvents*> listeners_;
    // The terminals as of the last refresh, by their position in the list.
    std::vector<link::ConnectedTerminal> listed_;
    std::optional<std::int32_t> selectedSocket_;
    PriceLookup lookup_;
    AnswerStatistics statistics_;
    bool running_ = false;
};

}  // namespace consulta::service

// The one place where failures are caught. Every event handler of the window runs through
// run(); building the window, the save after the window is gone and the event-delivery
// backstop have their own entries here, each with the box its moment calls for.
#pragma once

#include <chrono>
#include <functional>

namespace consulta::console::errorguard {

// Runs an event handler; a failure ends it there and is shown in the error box.
void run(const std::function<void()>& handler);

// Runs a timer tick. A failure's box opens once the tick has returned: a QTimer does not
// fire again while its own tick is still running, and the timer must keep ticking
// while the box is open. While a tick's error box is open (or about to open), further tick
// failures open none: the box counts them under its message. Once it is closed, failing ticks
// stay quiet for a short time, so the operator can mend what fails (a price left typed in a
// cell) before the next box; after that the next failure opens a box again.
void runTick(const std::function<void()>& tick);

// How long failing ticks stay quiet after their box is closed (3 s unless a test sets it).
void setQuietTimeAfterTickBox(std::chrono::milliseconds quiet);

// Wraps a handler for connecting to a signal.
template <class Handler>
auto guarded(Handler handler) {
    return [handler = std::move(handler)](auto&&...) { run(handler); };
}

// Builds the window; a failure is shown in the fatal error box. False when it failed.
bool runFatal(const std::function<void()>& build);

// A step after the window is gone (the save): a failure goes to an error box of its own
// and to standard error. False when it failed.
bool runAfterWindow(const std::function<void()>& step);

// Event delivery: a failure that reached here slipped past run() and is a fault of the
// program; it is shown and printed rather than unwinding through the toolkit.
bool backstop(const std::function<bool()>& deliver);

}  // namespace consulta::console::errorguard

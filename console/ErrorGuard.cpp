#include "console/ErrorGuard.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "console/Boxes.h"
#include "console/ErrorText.h"

namespace consulta::console::errorguard {

void run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        boxes::showError(QString::fromUtf8(error.what()));
    }
}

namespace {

// The one error box that failing ticks may have open at a time. A failure that repeats every
// tick would otherwise open a box inside the last one ten times a second, each with its own
// nested loop, until memory or the stack runs out.
// Ten failing ticks a second would otherwise reopen the box as soon as it is closed, and the
// operator could never reach the cell that makes them fail.
struct TickErrorBox {
    bool due = false;           // asked for or open
    std::uint64_t repeats = 0;  // failures since it was asked for, shown in it
    QMessageBox* open = nullptr;
    std::chrono::steady_clock::time_point closedAt{};
    std::chrono::milliseconds quietAfterClose{3000};
};

TickErrorBox& tickErrorBox() {
    static TickErrorBox state;
    return state;
}

void reportTickFailure(const QString& message) {
    TickErrorBox& box = tickErrorBox();
    if (box.due) {
        ++box.repeats;
        if (box.open != nullptr) {
            boxes::setRepeatCount(*box.open, box.repeats);
        }
        return;
    }
    if (std::chrono::steady_clock::now() - box.closedAt < box.quietAfterClose) {
        return;
    }
    box.due = true;
    box.repeats = 0;
    QMetaObject::invokeMethod(
        qApp,
        [message] {
            boxes::showError(message, [](QMessageBox* open) {
                TickErrorBox& state = tickErrorBox();
                state.open = open;
                if (open != nullptr) {
                    boxes::setRepeatCount(*open, state.repeats);
                } else {
                    state.due = false;
                    state.closedAt = std::chrono::steady_clock::now();
                }
            });
        },
        Qt::QueuedConnection);
}

}  // namespace

void setQuietTimeAfterTickBox(std::chrono::milliseconds quiet) {
    tickErrorBox().quietAfterClose = quiet;
}

void runTick(const std::function<void()>& tick) {
    try {
        tick();
    } catch (const std::exception& error) {
        reportTickFailure(QString::fromUtf8(error.what()));
    }
}

bool runFatal(const std::function<void()>& build) {
    try {
        build();
        return true;
    } catch (const std::exception& error) {
        boxes::showFatal(fatalErrorText(error));
        return false;
    }
}

bool runAfterWindow(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", errorBoxText(QString::fromUtf8(error.what())).toLocal8Bit().constData());
        boxes::showError(QString::fromUtf8(error.what()));
        return false;
    }
}

bool backstop(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unguarded failure: %s\n", error.what());
        boxes::showError(QString::fromUtf8(error.what()));
        return false;
    }
}

}  // namespace consulta::console::errorguard

#include "console/DisplayLossSave.h"

#include <QString>
#include <atomic>
#include <cstdlib>

namespace consulta::console {

namespace {

// The object whose save is due; null once it has run or its owner is gone.
std::atomic<DisplayLossSave*> armed{nullptr};
QtMessageHandler previousHandler = nullptr;

}  // namespace

DisplayLossSave::DisplayLossSave(std::function<void()> save)
    : save_(std::move(save)), owner_(std::this_thread::get_id()) {
    armed.store(this);
    previousHandler = qInstallMessageHandler(&DisplayLossSave::onMessage);
    // Registered once per process; it finds nothing armed after a normal end.
    static const bool registered = std::atexit(&DisplayLossSave::saveOnce) == 0;
    (void)registered;
}

DisplayLossSave::~DisplayLossSave() {
    armed.store(nullptr);
    qInstallMessageHandler(previousHandler);
}

void DisplayLossSave::onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Saved before the warning is passed on, which may abort (QT_FATAL_WARNINGS).
    if (text.startsWith(QLatin1String("The X11 connection broke"))) {
        saveOnce();
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, text);
    }
}

void DisplayLossSave::saveOnce() {
    DisplayLossSave* self = armed.load();
    // Another thread's warning or exit(): the table belongs to the user-interface thread.
    if (self == nullptr || std::this_thread::get_id() != self->owner_ ||
        !armed.compare_exchange_strong(self, nullptr)) {
        return;
    }
    self->save_();
}

}  // namespace consulta::console

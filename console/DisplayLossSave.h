// Saves the product table when the display goes away under the program. Qt's xcb platform
// ends the process with exit(1) from inside the event loop when the X connection breaks
// (an X server that ends, a session torn down): exit() does not unwind, so the table on the
// stack is still there. The save runs first from Qt's message handler, on the warning that
// precedes that exit, and else from an atexit hook (the warning may be filtered out); once,
// on the thread that made this object, and not at all once this object is gone, since the
// normal shut-down saves by itself.
#pragma once

#include <QtGlobal>
#include <functional>
#include <thread>

namespace consulta::console {

class DisplayLossSave {
public:
    // `save` must touch no widget and run no event loop: the toolkit is ending. It must not
    // throw either.
    explicit DisplayLossSave(std::function<void()> save);
    ~DisplayLossSave();
    DisplayLossSave(const DisplayLossSave&) = delete;
    DisplayLossSave& operator=(const DisplayLossSave&) = delete;

private:
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text);
    static void saveOnce();

    std::function<void()> save_;
    std::thread::id owner_;
};

}  // namespace consulta::console

#include "ErrorGuard.h"

#include <QApplication>
#include <QString>
#include <cstdio>
#include <exception>

#include "Boxes.h"
#include "ErrorText.h"

namespace consulta::console::errorguard {

void run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        boxes::showError(QString::fromUtf8(error.what()));
    }
}

void runTick(const std::function<void()>& tick) {
    try {
        tick();
    } catch (const std::exception& error) {
        QMetaObject::invokeMethod(
            qApp, [message = QString::fromUtf8(error.what())] { boxes::showError(message); },
            Qt::QueuedConnection);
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

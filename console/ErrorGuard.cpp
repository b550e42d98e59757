#include "ErrorGuard.h"

#include <QApplication>
#include <QString>
#include <cstdio>
#include <exception>

#include "Boxes.h"
#include "ErrorText.h"

namespace consulta::console {

void ErrorGuard::run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        Boxes::showError(QString::fromUtf8(error.what()));
    }
}

void ErrorGuard::runTick(const std::function<void()>& tick) {
    try {
        tick();
    } catch (const std::exception& error) {
        QMetaObject::invokeMethod(
            qApp, [message = QString::fromUtf8(error.what())] { Boxes::showError(message); },
            Qt::QueuedConnection);
    }
}

bool ErrorGuard::runFatal(const std::function<void()>& build) {
    try {
        build();
        return true;
    } catch (const std::exception& error) {
        Boxes::showFatal(fatalErrorText(error));
        return false;
    }
}

bool ErrorGuard::runAfterWindow(const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", errorBoxText(QString::fromUtf8(error.what())).toLocal8Bit().constData());
        Boxes::showError(QString::fromUtf8(error.what()));
        return false;
    }
}

bool ErrorGuard::backstop(const std::function<bool()>& deliver) {
    try {
        return deliver();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "unguarded failure: %s\n", error.what());
        Boxes::showError(QString::fromUtf8(error.what()));
        return false;
    }
}

}  // namespace consulta::console

// Work too slow for the event loop's thread (an argon2 hash, a locked rewrite of the access
// file) runs on the thread pool; its result comes back through the application's event queue.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <utility>

namespace consulta::webconsole {

// Runs `work` on the thread pool and `then` with its result back on the event loop's thread,
// unless `context` is gone by then.
template <typename Work, typename Then>
void offThread(QObject* context, Work work, Then then) {
    const QPointer<QObject> alive(context);
    QThreadPool::globalInstance()->start([alive, work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [alive, then = std::move(then), result = std::move(result)]() mutable {
                if (alive) {
                    then(std::move(result));
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace consulta::webconsole

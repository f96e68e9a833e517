#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <memory>

// Runs work on a pool thread and hands its result to done on the GUI thread, unless the
// receiver is gone by then. The work must touch no widget.
template <typename Result>
void RunInBackground(QObject* receiver, std::function<Result()> work,
                     std::function<void(Result&)> done) {
    QPointer<QObject> guard(receiver);
    QThreadPool::globalInstance()->start(
        [guard, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<Result>(work());
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app,
                    [guard, done, result] {
                        if (guard) {
                            done(*result);
                        }
                    },
                    Qt::QueuedConnection);
            }
        });
}

#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <functional>
#include <future>
#include <memory>

// Runs work on a pool thread and hands its result to done on the GUI thread, unless the
// receiver is gone by then. The work captures values only and must touch no widget; what
// it reads must outlive it, or its owner waits for the returned future (ready once the
// work has returned) before it goes. A receiver that may ask again while a result is on
// its way keeps a generation number and ignores results of an older one.
template <typename Result>
std::shared_future<void> RunInBackground(QObject* receiver, std::function<Result()> work,
                                         std::function<void(Result&)> done) {
    QPointer<QObject> guard(receiver);
    auto finished = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = finished->get_future().share();
    QThreadPool::globalInstance()->start(
        [guard, finished, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<Result>(work());
            finished->set_value();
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
    return future;
}

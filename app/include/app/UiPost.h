#pragma once
// Hands work from any thread (a link's owner thread) to the UI thread, for a receiver that may be
// gone by the time it runs: the work is dropped then. The guard is made on the UI thread while
// the receiver lives (before the work is handed to another thread), and looked at on the UI
// thread only, so a receiver destroyed meanwhile is never touched.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <utility>

template <class Work>
void PostToUiOf(QPointer<QObject> guard, Work work) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), work = std::move(work)]() mutable {
            if (guard) {
                work();
            }
        },
        Qt::QueuedConnection);
}

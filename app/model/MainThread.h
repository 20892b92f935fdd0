#pragma once
// Hands work from a worker thread to the main thread's event loop.
#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>
#include <utility>

namespace plenwick::app {

namespace detail {
inline std::mutex& handOverLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace detail

// Runs `work` on the main thread later. Besides Qt's own queue, the hand-over
// passes through one std::mutex: Qt's queue synchronises with futexes the
// thread sanitizer cannot see, and without the mutex every result handed over
// would be reported as a race.
template <class F> void postToMainThread(F&& work) {
    std::lock_guard guard(detail::handOverLock());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [work = std::forward<F>(work)]() mutable {
            { std::lock_guard seen(detail::handOverLock()); }
            work();
        },
        Qt::QueuedConnection);
}

}  // namespace plenwick::app

/*
 * Runs single-shot callbacks on Qt timers, tracked by id until they fire or are cancelled, and
 * opens a QSettings object for each settings access.
 */
#include "app/model/DefaultServices.h"

namespace plenwick::app {

std::uint64_t QtTimers::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    const std::uint64_t id = ++next_;
    auto* timer = new QTimer(owner_);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // The id is forgotten before `fire` runs, so a callback that cancels its own id does nothing.
    // deleteLater keeps the timer, and this lambda with it, alive until the callback has returned.
    QObject::connect(timer, &QTimer::timeout, owner_, [this, id, timer, fire = std::move(fire)] {
        running_.erase(id);
        timer->deleteLater();
        fire();
    });
    running_[id] = timer;
    timer->start(delay);
    return id;
}

void QtTimers::cancel(std::uint64_t id) {
    auto it = running_.find(id);
    if (it == running_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    running_.erase(it);
}

std::optional<QVariant> QSettingsStore::value(const QString& key) const {
    QSettings settings;
    if (!settings.contains(key)) return std::nullopt;
    return settings.value(key);
}

void QSettingsStore::setValue(const QString& key, const QVariant& value) {
    QSettings settings;
    settings.setValue(key, value);
}

}  // namespace plenwick::app

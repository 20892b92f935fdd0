#pragma once
// The plain services the model falls back on: Qt timers, QSettings, and a
// user interface that shows nothing (answers Cancel to every question).
#include <QObject>
#include <QSettings>
#include <QTimer>

#include <map>

#include "app/model/Services.h"

namespace plenwick::app {

class QtTimers : public Timers {
public:
    explicit QtTimers(QObject* owner) : owner_(owner) {}
    std::uint64_t start(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel(std::uint64_t id) override;

private:
    QObject* owner_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, QTimer*> running_;
};

class QSettingsStore : public SettingsStore {
public:
    std::optional<QVariant> value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
};

class SilentUi : public UiServices {
public:
    QStringList openFiles(const OpenRequest&) override { return {}; }
    QString saveFile(const SaveRequest&) override { return {}; }
    int ask(const Question& q) override { return q.cancelButton; }
    void inform(const Information&) override {}
    void announce(const QString&) override {}
    void addRecentDocument(const QString&) override {}
};

}  // namespace plenwick::app

#pragma once
// The catalogue's list state: shows at once whatever copy of the feed is at
// hand (the process-wide memory, the cache, the shipped copy), filters out the
// host application (and, in the sandboxed store's build, every app not on that
// store), and takes a fresh feed when a background check brings one. Never
// shows an error: with no usable copy the list is simply empty.
//
// Main thread only. The network check runs on a worker of the global thread
// pool and is cancelled when the application quits.
#include <QObject>
#include <vector>

#include "quorvane/MoreAppsConfig.h"
#include "quorvane/MoreAppsFeed.h"
#include "quorvane/MoreAppsLoader.h"

namespace quorvane {

class MoreAppsList : public QObject {
    Q_OBJECT
public:
    // Fills the list synchronously. With `useMemory` the list starts from
    // (and fills) the process-wide memory of the last feed.
    MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useMemory, QObject* parent = nullptr);

    const std::vector<MoreAppsEntry>& apps() const { return apps_; }
    MoreAppsSource source() const { return source_; }
    const MoreAppsConfig& config() const { return config_; }

    // Starts one background check (the loader decides whether one is due) and
    // applies its feed, if any, back on the main thread; `refreshFinished`
    // follows. Returns false, doing nothing, when the network is not allowed.
    bool refresh();

    // The entries a list with `config` shows, in the feed's order.
    static std::vector<MoreAppsEntry> visible(const std::vector<MoreAppsEntry>& entries,
                                              const MoreAppsConfig& config);

    // The loader the catalogue views use: the default feeds, the cache folder
    // under $XDG_CACHE_HOME/<application name>/MoreApps, the shipped copy and
    // the process's HTTPS transport.
    static MoreAppsLoader defaultLoader();
    // The copy of the feed that ships inside the module (a Qt resource).
    static std::optional<std::string> shippedFeed();

    // Test seams: forget the process-wide memory; what it holds.
    static void resetMemoryForTests();
    static std::optional<std::pair<std::vector<MoreAppsEntry>, MoreAppsSource>> memoryForTests();

signals:
    void appsChanged();
    void sourceChanged();
    void refreshFinished();

private:
    void apply(const MoreAppsFeed& feed, MoreAppsSource source);
    void applyEntries(const std::vector<MoreAppsEntry>& entries, MoreAppsSource source);

    MoreAppsConfig config_;
    MoreAppsLoader loader_;
    std::vector<MoreAppsEntry> apps_;
    MoreAppsSource source_ = MoreAppsSource::none;
};

}  // namespace quorvane

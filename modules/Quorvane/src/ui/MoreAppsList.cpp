/*
 * Keeps the filtered list of apps that a view shows, and keeps it current. A new list is filled at
 * once, from the process-wide memory if allowed and present, otherwise from the loader's current
 * feed. refresh() runs the check on a pool thread and posts the result to the application's
 * thread, where it is applied and remembered. Both routes end in applyEntries, which filters and
 * then signals only real changes. The memory has no lock, which is why the worker never touches
 * it.
 */
#include "quorvane/MoreAppsList.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <mutex>
#include <stop_token>

#include "quorvane/CurlTransport.h"

// Resources of a static library are registered by hand, outside any namespace.
static void initQuorvaneResources() { Q_INIT_RESOURCE(quorvane); }

namespace quorvane {

namespace {

// The last feed this process showed, shared by every list. Main thread only.
struct Memory {
    std::int64_t schema = 0;
    // Unset until a feed is remembered; an empty vector is a remembered feed without apps.
    std::optional<std::vector<MoreAppsEntry>> apps;
    MoreAppsSource source = MoreAppsSource::none;
};
Memory& memory() {
    static Memory m;
    return m;
}

void remember(const MoreAppsFeed& feed, MoreAppsSource source) {
    memory() = Memory{feed.schema, feed.apps, source};
}

// Raised when the application quits, so that a check in flight ends at once.
std::stop_source& quitSource() {
    static std::stop_source source;
    static std::once_flag once;
    std::call_once(once, [] {
        // The lambda calls quitSource() only when the signal fires, after call_once has returned,
        // so the flag is not re-entered.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { quitSource().request_stop(); });
    });
    return source;
}

}  // namespace

MoreAppsList::MoreAppsList(MoreAppsConfig config, MoreAppsLoader loader, bool useMemory, QObject* parent)
    : QObject(parent), config_(std::move(config)), loader_(std::move(loader)) {
    if (useMemory && memory().apps) {
        // Memory holds the unfiltered entries, so lists with different configurations can share
        // it.
        applyEntries(*memory().apps, memory().source);
        return;
    }
    auto [feed, source] = loader_.current();
    if (!feed) return;
    apply(*feed, source);
    if (useMemory) remember(*feed, source);
}

std::vector<MoreAppsEntry> MoreAppsList::visible(const std::vector<MoreAppsEntry>& entries,
                                                 const MoreAppsConfig& config) {
    std::vector<MoreAppsEntry> kept;
    for (const auto& e : entries) {
        if (e.id == config.thisApp) continue;
        if (config.bundleID && e.bundleId && *config.bundleID == *e.bundleId) continue;
        if (!config.isDirect && !e.isAppStore()) continue;
        kept.push_back(e);
    }
    return kept;
}

void MoreAppsList::apply(const MoreAppsFeed& feed, MoreAppsSource source) { applyEntries(feed.apps, source); }

void MoreAppsList::applyEntries(const std::vector<MoreAppsEntry>& entries, MoreAppsSource source) {
    auto shown = visible(entries, config_);
    // Compared after filtering: a change to hidden entries alone emits nothing.
    if (shown != apps_) {
        apps_ = std::move(shown);
        emit appsChanged();
    }
    if (source != source_) {
        source_ = source;
        emit sourceChanged();
    }
}

bool MoreAppsList::refresh() {
    if (!config_.allowsNetwork) return false;
    QPointer<MoreAppsList> self(this);
    QObject* home = QCoreApplication::instance();
    const std::stop_token stop = quitSource().get_token();
    // The task holds a copy of the loader and only a guarded pointer to the list, which may be
    // destroyed while the check runs.
    QThreadPool::globalInstance()->start([loader = loader_, self, home, stop] {
        // One check at a time in this process: a second list's check then
        // finds today's check spent instead of asking the network again.
        static std::mutex checking;
        std::optional<MoreAppsFeed> fresh;
        {
            std::lock_guard guard(checking);
            fresh = loader.refreshIfDue(stop);
        }
        if (!home) return;
        QMetaObject::invokeMethod(
            home,
            [self, fresh = std::move(fresh)] {
                // With no fresh feed the list stays as it is, yet refreshFinished is still
                // emitted; a fresh one is remembered even if the list is gone.
                if (fresh) {
                    if (self) self->apply(*fresh, MoreAppsSource::network);
                    remember(*fresh, MoreAppsSource::cache);  // the fresh feed is now the cached one
                }
                if (self) emit self->refreshFinished();
            },
            Qt::QueuedConnection);
    });
    return true;
}

std::optional<std::string> MoreAppsList::shippedFeed() {
    static std::once_flag once;
    std::call_once(once, [] { initQuorvaneResources(); });
    QFile file(QStringLiteral(":/quorvane/more-apps.json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The extra byte makes an oversized file come out longer than maxBytes instead of looking like
    // one that just fits.
    const QByteArray bytes = file.read(MoreAppsValidator::maxBytes + 1);
    return bytes.toStdString();
}

MoreAppsLoader MoreAppsList::defaultLoader() {
    static const std::shared_ptr<HttpsTransport> transport = makeCurlTransport();
    MoreAppsLoader loader;
    loader.feeds = MoreAppsLoader::defaultFeeds();
    // The cache directory depends on the application name, which must be set before this call.
    loader.cacheDirectory = MoreAppsLoader::defaultCacheDirectory(QCoreApplication::applicationName().toStdString());
    loader.bundled = &MoreAppsList::shippedFeed;
    loader.now = [] { return MoreAppsLoader::Clock::now(); };
    loader.transport = transport;
    return loader;
}

void MoreAppsList::resetMemoryForTests() { memory() = Memory{}; }

std::optional<std::pair<std::vector<MoreAppsEntry>, MoreAppsSource>> MoreAppsList::memoryForTests() {
    if (!memory().apps) return std::nullopt;
    return std::make_pair(*memory().apps, memory().source);
}

}  // namespace quorvane

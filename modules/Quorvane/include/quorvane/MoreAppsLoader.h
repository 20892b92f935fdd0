#pragma once
// Which feed the catalogue can show, and its local copy. Reads the cached copy
// and the shipped copy; at most once a day asks the maker's web host for a
// newer feed (the second-version file first, then the first-version file),
// conditionally when the cache came from the same file. Every failure is
// silent. No Qt; all state lives in two files of the cache folder:
//   more-apps.json       the body of the last accepted 200 response, as received
//   more-apps.meta.json  {"etag","lastModified","checkedAt","url"}; checkedAt
//                        in seconds since 2001-01-01 00:00:00 UTC
// Both are replaced atomically.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/HttpsTransport.h"
#include "quorvane/MoreAppsFeed.h"

namespace quorvane {

// Where the list shown came from.
enum class MoreAppsSource { network, cache, bundled, none };
std::string_view toString(MoreAppsSource source);
std::optional<MoreAppsSource> moreAppsSourceFromString(std::string_view text);

struct MoreAppsFeedSource {
    std::string url;
    std::int64_t maxApps = MoreAppsValidator::maxApps;
    bool operator==(const MoreAppsFeedSource&) const = default;
};

struct MoreAppsMeta {
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    std::optional<double> checkedAt;  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<std::string> url;
    bool operator==(const MoreAppsMeta&) const = default;

    std::string toJson() const;
    static std::optional<MoreAppsMeta> fromJson(std::string_view text);
};

struct MoreAppsFetchOutcome {
    enum class Kind { fresh, notModified, failed };
    Kind kind = Kind::failed;
    std::optional<MoreAppsFeed> feed;     // fresh
    std::optional<HttpResponse> response;  // fresh (the body is in it)
};

struct MoreAppsLoader {
    using Clock = std::chrono::system_clock;

    std::vector<MoreAppsFeedSource> feeds = defaultFeeds();
    std::filesystem::path cacheDirectory;
    std::function<std::optional<std::string>()> bundled;  // the shipped copy; callable from any thread
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
    std::shared_ptr<HttpsTransport> transport;  // nothing: every fetch fails

    static constexpr const char* v2Path = "/mac/more-apps-2.json";
    static constexpr const char* v1Path = "/mac/more-apps.json";
    static const std::string& v2FeedURL();
    static const std::string& v1FeedURL();
    static const std::string& defaultFeedURL();  // = v2FeedURL
    static const std::vector<MoreAppsFeedSource>& defaultFeeds();
    static constexpr double timeout = 5.0;
    static constexpr double maxAge = 86400.0;
    // $XDG_CACHE_HOME (else ~/.cache, else the temporary folder) /
    // appId ("Quorvane" when empty) / "MoreApps". Created only when written.
    static std::filesystem::path defaultCacheDirectory(const std::string& appId);

    // The url of the first source, or defaultFeedURL when there is none.
    std::string feedURL() const;

    std::optional<MoreAppsFeed> cachedFeed() const;   // never touches the network
    std::optional<MoreAppsFeed> bundledFeed() const;  // never touches the network
    std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> current() const;  // cache, bundled or none

    bool isDue() const;
    // When due: spends today's check and asks the sources in order. Gives the
    // feed fetched and accepted by this call (already stored when possible),
    // or nothing. Never fails. `stop` cancels the request in flight.
    std::optional<MoreAppsFeed> refreshIfDue(std::stop_token stop = {}) const;

    // One request to one source.
    MoreAppsFetchOutcome fetch(const MoreAppsFeedSource& source, const MoreAppsMeta& meta, bool conditional,
                               std::stop_token stop = {}) const;
    void writeMeta(const MoreAppsMeta& meta) const;
    std::optional<MoreAppsMeta> readMeta() const;

    static double secondsSinceReferenceDate(Clock::time_point t);
};

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename, so a reader sees the old or the new file whole. False on failure
// (the old file is then untouched).
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quorvane

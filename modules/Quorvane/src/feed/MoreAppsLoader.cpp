/*
 * Supplies a feed of apps from three places: the network, a cache directory and a copy handed over
 * by a callback. current() answers from the stored copies alone, while refreshIfDue() goes to the
 * network when a check is due and rewrites the cache. The state between runs lives in two files:
 * the feed's bytes as received, and a meta record with the time of the last check and the
 * validators for the next conditional request. The validators describe the cached bytes, so the
 * bytes are written first. Bytes from all three places must pass MoreAppsValidator::decode to
 * become a feed.
 */
#include "quorvane/MoreAppsLoader.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "UrlParts.h"
#include "base/AtomicFile.h"
#include "quorvane/MoreAppsHosts.h"

namespace quorvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCacheFile = "more-apps.json";
constexpr const char* kMetaFile = "more-apps.meta.json";
// 1 January 2001 00:00:00 UTC in Unix seconds.
constexpr double kReferenceDate = 978307200.0;
// The most bytes read from a cache file: anything longer is refused anyway.
constexpr std::uintmax_t kMaxFileBytes = MoreAppsValidator::maxBytes + 1;

// A longer file comes back cut to one byte over the validator's limit, which bounds the memory
// used while still leaving the text too long to pass. gcount() then trims the string if the file
// shrank after its size was taken.
std::optional<std::string> readSmallFile(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(std::min(size, kMaxFileBytes)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // Reaching the end early sets eof and fail but not bad, so a short read is kept and only a
    // real I/O error is refused.
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A validator header's value, when it is usable: 1 to 200 printable ASCII
// characters.
std::optional<std::string> validatorHeader(const HttpHeaders& headers, const char* name) {
    const auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    const std::string& v = it->second;
    if (v.empty() || v.size() > 200) return std::nullopt;
    for (unsigned char c : v)
        if (c < 0x20 || c > 0x7E) return std::nullopt;
    return v;
}

// A stored copy (the cache or the shipped one), when it passes as a feed.
std::optional<MoreAppsFeed> storedFeed(std::string_view bytes) {
    // The version 2 limit applies whichever feed the copy came from, because the cache does not
    // record that next to the bytes.
    auto decoded = MoreAppsValidator::decode(bytes, MoreAppsValidator::maxAppsV2);
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
}

}  // namespace

std::string_view toString(MoreAppsSource source) {
    switch (source) {
        case MoreAppsSource::network: return "network";
        case MoreAppsSource::cache: return "cache";
        case MoreAppsSource::bundled: return "bundled";
        case MoreAppsSource::none: return "none";
    }
    // Reached only for a value outside the enumeration, such as one made by a cast.
    return "none";
}

// Searches through toString(), so the two directions cannot drift apart. The match is exact:
// "Cache" gives nullopt.
std::optional<MoreAppsSource> moreAppsSourceFromString(std::string_view text) {
    for (auto s : {MoreAppsSource::network, MoreAppsSource::cache, MoreAppsSource::bundled, MoreAppsSource::none})
        if (toString(s) == text) return s;
    return std::nullopt;
}

std::string MoreAppsMeta::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    if (etag) j["etag"] = *etag;
    if (lastModified) j["lastModified"] = *lastModified;
    if (checkedAt) j["checkedAt"] = *checkedAt;
    if (url) j["url"] = *url;
    // The replace handler turns invalid UTF-8 into U+FFFD. The default handler would throw, and
    // the strings come from a server's headers.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<MoreAppsMeta> MoreAppsMeta::fromJson(std::string_view text) {
    try {
        const auto j = nlohmann::json::parse(text.begin(), text.end());
        if (!j.is_object()) return std::nullopt;
        MoreAppsMeta meta;
        // False means present with the wrong type, which rejects the whole record. A missing or
        // null key leaves the field unset and counts as fine.
        auto text_ = [&](const char* key, std::optional<std::string>& out) {
            const auto it = j.find(key);
            if (it == j.end() || it->is_null()) return true;
            if (!it->is_string()) return false;
            out = it->get<std::string>();
            return true;
        };
        if (!text_("etag", meta.etag) || !text_("lastModified", meta.lastModified) || !text_("url", meta.url))
            return std::nullopt;
        if (const auto it = j.find("checkedAt"); it != j.end() && !it->is_null()) {
            if (!it->is_number()) return std::nullopt;
            const double d = it->get<double>();
            // A NaN here would fail both comparisons in isDue(), and a check would then never come
            // due.
            if (!std::isfinite(d)) return std::nullopt;
            meta.checkedAt = d;
        }
        return meta;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes) {
    // The cache's files were always created 0644 less the umask.
    return base::writeFileAtomically(path, bytes, 0644).has_value();
}

const std::string& MoreAppsLoader::v2FeedURL() {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid and a later change of the host name has no effect here.
    static const std::string url = "https://" + moreAppsHosts().maker + v2Path;
    return url;
}
const std::string& MoreAppsLoader::v1FeedURL() {
    static const std::string url = "https://" + moreAppsHosts().maker + v1Path;
    return url;
}
const std::string& MoreAppsLoader::defaultFeedURL() { return v2FeedURL(); }

const std::vector<MoreAppsFeedSource>& MoreAppsLoader::defaultFeeds() {
    // Order matters: refreshIfDue() tries these from first to last and stops at the first that
    // answers, so version 1 is asked only when version 2 fails.
    static const std::vector<MoreAppsFeedSource> feeds{{v2FeedURL(), MoreAppsValidator::maxAppsV2},
                                                       {v1FeedURL(), MoreAppsValidator::maxApps}};
    return feeds;
}

fs::path MoreAppsLoader::defaultCacheDirectory(const std::string& appId) {
    fs::path base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CACHE_HOME is ignored, as the XDG base directory rules ask. With it unset,
    // HOME=/home/u and an empty appId, the result is /home/u/.cache/Quorvane/MoreApps.
    if (xdg && *xdg && fs::path(xdg).is_absolute())
        base = xdg;
    else if (home && *home)
        base = fs::path(home) / ".cache";
    else {
        std::error_code ec;
        base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
    }
    return base / (appId.empty() ? std::string("Quorvane") : appId) / "MoreApps";
}

double MoreAppsLoader::secondsSinceReferenceDate(Clock::time_point t) {
    // Shifts the count from the Unix epoch to 2001, the scale in which checkedAt is stored. Unix
    // time 978307260 becomes 60.
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceDate;
}

std::string MoreAppsLoader::feedURL() const { return feeds.empty() ? defaultFeedURL() : feeds.front().url; }

std::optional<MoreAppsFeed> MoreAppsLoader::cachedFeed() const {
    const auto bytes = readSmallFile(cacheDirectory / kCacheFile);
    if (!bytes) return std::nullopt;
    return storedFeed(*bytes);
}

std::optional<MoreAppsFeed> MoreAppsLoader::bundledFeed() const {
    if (!bundled) return std::nullopt;
    const auto bytes = bundled();
    if (!bytes) return std::nullopt;
    return storedFeed(*bytes);
}

std::pair<std::optional<MoreAppsFeed>, MoreAppsSource> MoreAppsLoader::current() const {
    // The cache wins because it was downloaded; the supplied copy serves a first run or a cache
    // that no longer decodes.
    if (auto feed = cachedFeed()) return {std::move(feed), MoreAppsSource::cache};
    if (auto feed = bundledFeed()) return {std::move(feed), MoreAppsSource::bundled};
    return {std::nullopt, MoreAppsSource::none};
}

std::optional<MoreAppsMeta> MoreAppsLoader::readMeta() const {
    const auto bytes = readSmallFile(cacheDirectory / kMetaFile);
    if (!bytes) return std::nullopt;
    return MoreAppsMeta::fromJson(*bytes);
}

void MoreAppsLoader::writeMeta(const MoreAppsMeta& meta) const {
    std::error_code ec;
    fs::create_directories(cacheDirectory, ec);  // a failure shows in the write
    writeFileAtomically(cacheDirectory / kMetaFile, meta.toJson());
}

bool MoreAppsLoader::isDue() const {
    const auto meta = readMeta();
    // A missing, unreadable or malformed record counts as never checked.
    if (!meta || !meta->checkedAt) return true;
    const double age = secondsSinceReferenceDate(now ? now() : Clock::now()) - *meta->checkedAt;
    // A negative age means the clock was set back since the last check. Without that test, a stamp
    // far in the future would hold off checks until the clock caught up.
    return age >= maxAge || age < 0;
}

// Makes one attempt at one source and writes nothing to disk. Every problem, from a transport
// error to a body that does not decode, ends in the same failed outcome, which lets the caller
// move on to the next source.
MoreAppsFetchOutcome MoreAppsLoader::fetch(const MoreAppsFeedSource& source, const MoreAppsMeta& meta,
                                           bool conditional, std::stop_token stop) const {
    MoreAppsFetchOutcome failed;
    if (!transport) return failed;
    HttpRequest request;
    request.method = "GET";
    request.url = source.url;
    request.noCache = true;
    request.connectTimeout = timeout;
    request.stallTimeout = timeout;
    request.totalTimeout = 10;
    // The transport stops at this size, so an oversized body is not collected in full before
    // decode() would refuse it.
    request.maxBody = MoreAppsValidator::maxBytes;
    request.headers["Accept"] = "application/json";
    if (conditional) {
        if (meta.etag) request.headers["If-None-Match"] = *meta.etag;
        if (meta.lastModified) request.headers["If-Modified-Since"] = *meta.lastModified;
    }
    HttpResult result = transport->fetch(request, stop);
    if (!result) return failed;
    HttpResponse& response = *result;

    // The final address (after any redirect) must still be https on the
    // source's own host.
    if (!response.finalUrl.empty()) {
        const auto finalParts = parseUrlParts(response.finalUrl);
        const auto sourceParts = parseUrlParts(source.url);
        if (!finalParts || finalParts->scheme != "https") return failed;
        // Hosts are compared without regard to ASCII case. An empty host is treated like a missing
        // one.
        const auto hostOf = [](const std::optional<UrlParts>& p) -> std::optional<std::string> {
            if (!p || !p->host || p->host->empty()) return std::nullopt;
            return lowerAscii(*p->host);
        };
        if (hostOf(finalParts) != hostOf(sourceParts)) return failed;
    }
    if (response.status == 304) {
        // A 304 carries no body and makes sense only if a valid cached copy was the basis of the
        // question. To an unconditional request it is a failure.
        if (conditional) return {MoreAppsFetchOutcome::Kind::notModified, std::nullopt, std::nullopt};
        return failed;
    }
    if (response.status != 200) return failed;
    auto decoded = MoreAppsValidator::decode(response.body, source.maxApps);
    if (!decoded) return failed;
    // The response travels along with the decoded feed because the cache stores the body as
    // received, not a re-encoded feed.
    return {MoreAppsFetchOutcome::Kind::fresh, std::move(decoded).value(), std::move(response)};
}

// Returns a feed only when a new one was downloaded. Not due, unchanged and failed all give
// nullopt, and the caller keeps what current() offers.
std::optional<MoreAppsFeed> MoreAppsLoader::refreshIfDue(std::stop_token stop) const {
    if (!isDue()) return std::nullopt;
    MoreAppsMeta meta = readMeta().value_or(MoreAppsMeta{});
    meta.checkedAt = secondsSinceReferenceDate(now ? now() : Clock::now());
    writeMeta(meta);  // today's check is spent, whatever the network does

    const bool cacheValid = cachedFeed().has_value();
    for (const auto& source : feeds) {
        // Validators belong to the URL that issued them. If the last success came from the version
        // 1 URL, version 2 is asked without conditions. An undecodable cache also forces a full
        // download, since a 304 would leave nothing to show.
        const bool conditional = cacheValid && meta.url && *meta.url == source.url;
        auto outcome = fetch(source, meta, conditional, stop);
        if (outcome.kind == MoreAppsFetchOutcome::Kind::notModified) return std::nullopt;
        if (outcome.kind == MoreAppsFetchOutcome::Kind::failed) continue;

        std::error_code ec;
        fs::create_directories(cacheDirectory, ec);
        // The download is good even if it cannot be stored, so it is still returned. The old
        // validators stay in place, matching the old cache file.
        if (ec || !fs::is_directory(cacheDirectory, ec)) return std::move(outcome.feed);
        if (!writeFileAtomically(cacheDirectory / kCacheFile, outcome.response->body))
            return std::move(outcome.feed);
        // Stored only after the body. The other order could pair a new ETag with old bytes, and
        // later 304 answers would keep those old bytes in use. An absent or unusable header clears
        // the old value.
        meta.etag = validatorHeader(outcome.response->headers, "ETag");
        meta.lastModified = validatorHeader(outcome.response->headers, "Last-Modified");
        meta.url = source.url;
        writeMeta(meta);
        return std::move(outcome.feed);
    }
    return std::nullopt;
}

}  // namespace quorvane

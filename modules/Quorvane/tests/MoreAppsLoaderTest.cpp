// The loader with a fake transport, clock and cache folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "quorvane/MoreAppsHosts.h"
#include "quorvane/MoreAppsLoader.h"

using namespace quorvane;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// The same arguments give an equal feed, so tests compare a result with a second call. Ids run
// from prefix-0 upwards and are distinct; the prefix tells a cached feed from a shipped one. A
// count past a source's limit gives a feed that source must refuse.
MoreAppsFeed feedWith(int count, const std::string& prefix = "app") {
    MoreAppsFeed feed;
    for (int i = 0; i < count; ++i) {
        MoreAppsEntry e;
        e.id = prefix + "-" + std::to_string(i);
        e.name = "App " + std::to_string(i);
        e.detail = "Does one thing well.";
        e.symbol = "doc.text";
        e.tint = "blue";
        e.url = "https://" + moreAppsHosts().maker + "/mac/" + e.id;
        feed.apps.push_back(e);
    }
    return feed;
}

// The final URL is empty unless a test gives one, and the loader accepts an answer without it.
HttpResult answer(long status, std::string body = {}, HttpHeaders headers = {}, std::string finalUrl = {}) {
    return HttpResponse{status, std::move(finalUrl), std::move(headers), std::move(body)};
}

// A failure of the connection, not an HTTP status: the loader gets no response at all.
HttpResult refusal() {
    return HttpError{HttpError::Kind::cannotConnect, "refused"};
}

// Answers by URL from a script; records every request.
class FakeTransport : public HttpsTransport {
public:
    // A URL without a route is refused, so a test lists only the sources that should answer.
    std::map<std::string, std::function<HttpResult(const HttpRequest&)>> routes;
    // Kept in the order sent, which is how tests check which source was asked first.
    std::vector<HttpRequest> requests;

    HttpResult fetch(const HttpRequest& request, std::stop_token) override {
        requests.push_back(request);
        const auto it = routes.find(request.url);
        return it == routes.end() ? refusal() : it->second(request);
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& r : requests) out.push_back(r.url);
        return out;
    }
};

class MoreAppsLoaderTest : public ::testing::Test {
protected:
    // The cache folder itself is not made: each test starts with neither feed nor record, and the
    // loader has to create the folder when it stores something.
    MoreAppsLoaderTest() {
        root = fs::path(PLENWICK_TEST_TMP) / ("quorvane-loader-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root);
        loader.cacheDirectory = root / "cache" / "MoreApps";
        // Reads the fixture's clock at each call, so advance() takes effect without setting the
        // loader up again.
        loader.now = [this] { return clock; };
        loader.transport = transport;
    }
    ~MoreAppsLoaderTest() override { fs::remove_all(root); }

    double nowSeconds() const { return MoreAppsLoader::secondsSinceReferenceDate(clock); }
    void writeCache(const std::string& bytes) {
        fs::create_directories(loader.cacheDirectory);
        std::ofstream(loader.cacheDirectory / "more-apps.json", std::ios::binary) << bytes;
    }
    // The record of the last check lies beside the feed in a file of its own, so a test can pair
    // any record with any cache.
    void writeMeta(const MoreAppsMeta& meta) {
        fs::create_directories(loader.cacheDirectory);
        std::ofstream(loader.cacheDirectory / "more-apps.meta.json") << meta.toJson();
    }
    // A missing file reads as an empty string.
    std::string readFile(const std::string& name) {
        std::ifstream in(loader.cacheDirectory / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The only way time passes in these tests, which makes limits exact to the second.
    void advance(double seconds) {
        clock += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    fs::path root;
    Clock::time_point clock = Clock::from_time_t(1800000000);
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    MoreAppsLoader loader;
    const std::string v2 = MoreAppsLoader::v2FeedURL();
    const std::string v1 = MoreAppsLoader::v1FeedURL();
};

TEST_F(MoreAppsLoaderTest, DefaultsNameBothFeedFilesOnTheMakersHost) {
    const auto& feeds = MoreAppsLoader::defaultFeeds();
    ASSERT_EQ(feeds.size(), 2u);
    // The number is the most entries accepted from that source. The newer file is asked first and
    // may hold 200; the older one stops at 60.
    EXPECT_EQ(feeds[0], (MoreAppsFeedSource{"https://" + moreAppsHosts().maker + "/mac/more-apps-2.json", 200}));
    EXPECT_EQ(feeds[1], (MoreAppsFeedSource{"https://" + moreAppsHosts().maker + "/mac/more-apps.json", 60}));
    EXPECT_EQ(loader.feedURL(), feeds[0].url);
    loader.feeds.clear();
    // With no sources there is still a URL to name, the default one.
    EXPECT_EQ(loader.feedURL(), MoreAppsLoader::defaultFeedURL());
    // Record times count from this moment, not from the Unix epoch: the fixture's clock,
    // 1800000000, becomes 821692800.
    EXPECT_EQ(MoreAppsLoader::secondsSinceReferenceDate(Clock::from_time_t(978307200)), 0.0);
}

TEST_F(MoreAppsLoaderTest, DueTable) {
    EXPECT_TRUE(loader.isDue()) << "no meta file";
    struct Case {
        const char* label;
        std::function<void()> setup;
        bool due;
    };
    // A check is due when the record has no usable time, when at least 86,400 s have passed, or
    // when the time lies in the future, as after a clock set back. The cases share one folder and
    // run in order: the first creates it, and the last relies on that.
    const std::vector<Case> cases{
        {"garbage meta", [&] { writeCache("x"), std::ofstream(loader.cacheDirectory / "more-apps.meta.json") << "{"; }, true},
        {"meta without checkedAt", [&] { writeMeta({"\"e\"", std::nullopt, std::nullopt, v2}); }, true},
        {"checked 86,399 s ago", [&] { writeMeta({std::nullopt, std::nullopt, nowSeconds() - 86399, std::nullopt}); }, false},
        {"checked just now", [&] { writeMeta({std::nullopt, std::nullopt, nowSeconds(), std::nullopt}); }, false},
        {"checked 86,400 s ago", [&] { writeMeta({std::nullopt, std::nullopt, nowSeconds() - 86400, std::nullopt}); }, true},
        {"checked 1 s in the future", [&] { writeMeta({std::nullopt, std::nullopt, nowSeconds() + 1, std::nullopt}); }, true},
        {"checkedAt as text", [&] { std::ofstream(loader.cacheDirectory / "more-apps.meta.json") << R"({"checkedAt":"x"})"; }, true},
    };
    for (const auto& c : cases) {
        c.setup();
        EXPECT_EQ(loader.isDue(), c.due) << c.label;
    }
}

TEST_F(MoreAppsLoaderTest, OneCheckADayWhateverTheNetworkDid) {
    EXPECT_EQ(loader.refreshIfDue(), std::nullopt);  // every source refuses
    // The second source is asked because the first failed.
    EXPECT_EQ(transport->urls(), (std::vector<std::string>{v2, v1}));
    const auto meta = loader.readMeta();
    ASSERT_TRUE(meta && meta->checkedAt);
    // The time is recorded although every source refused, so being offline does not lead to a new
    // attempt at each call.
    EXPECT_DOUBLE_EQ(*meta->checkedAt, nowSeconds());
    EXPECT_FALSE(meta->etag || meta->url);

    advance(86399);
    EXPECT_FALSE(loader.isDue());
    EXPECT_EQ(loader.refreshIfDue(), std::nullopt);
    EXPECT_EQ(transport->requests.size(), 2u) << "nothing is sent while not due";
    // 86,399 + 1 makes exactly 86,400 s, the first moment at which a check is due again.
    advance(1);
    EXPECT_TRUE(loader.isDue());

    // With no sources the check is still spent.
    loader.feeds.clear();
    EXPECT_EQ(loader.refreshIfDue(), std::nullopt);
    EXPECT_FALSE(loader.isDue());
    EXPECT_EQ(transport->requests.size(), 2u);
}

TEST_F(MoreAppsLoaderTest, FreshFeedIsStoredAsReceivedWithItsValidators) {
    // The added newline is not part of what toJson gives, so the comparison with the file below
    // fails if the loader writes the feed out anew instead of keeping the bytes.
    const std::string body = toJson(feedWith(3)) + "\n";
    transport->routes[v2] = [&](const HttpRequest& r) {
        EXPECT_EQ(r.headers.at("Accept"), "application/json");
        // There is no cache yet, so a validator could only earn a 304 with nothing to show for it.
        EXPECT_EQ(r.headers.count("If-None-Match"), 0u);
        EXPECT_TRUE(r.noCache);
        EXPECT_EQ(r.connectTimeout, 5);
        EXPECT_EQ(r.totalTimeout, 10);
        // The header names are in lower case here and as "ETag" in a later test; both spellings
        // have to be found.
        return answer(200, body, {{"etag", "\"abc\""}, {"last-modified", "Tue, 15 Dec 2026 10:00:00 GMT"}}, v2);
    };
    const auto fresh = loader.refreshIfDue();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(*fresh, feedWith(3));
    EXPECT_EQ(readFile("more-apps.json"), body);
    // The record names the URL along with the validators, since they mean something only to the
    // source that issued them.
    EXPECT_EQ(loader.readMeta(), (MoreAppsMeta{"\"abc\"", "Tue, 15 Dec 2026 10:00:00 GMT", nowSeconds(), v2}));
    const auto metaJson = nlohmann::json::parse(readFile("more-apps.meta.json"));
    // A time stored as text would count as no time, and every check would then be due.
    EXPECT_TRUE(metaJson["checkedAt"].is_number());
    EXPECT_EQ(transport->urls(), std::vector<std::string>{v2});
    EXPECT_EQ(loader.current().second, MoreAppsSource::cache);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(loader.cacheDirectory), fs::directory_iterator{}), 2);
}

// Validators go only to the URL that issued them, and only while the cache is valid: a 304 says
// "keep what you have", so something usable must be there. A 304 to a request sent without
// validators therefore counts as a failure, and the next source is asked.
TEST_F(MoreAppsLoaderTest, ConditionalRequestsTable) {
    struct Case {
        const char* label;
        MoreAppsMeta meta;  // checkedAt is set long ago
        bool cacheValid;
        // An empty function means no route, so that source would refuse if it were asked.
        std::function<HttpResult(const HttpRequest&)> v2Answer, v1Answer;
        std::vector<std::string> expectedUrls;
        std::map<std::string, std::string> expectedV2Validators, expectedV1Validators;
        bool fresh;
    };
    // 61 entries lie between the two limits: too many for the old feed's 60, fine for the new
    // feed's 200.
    const std::string body61 = toJson(feedWith(61));
    auto ok61 = [&](const HttpRequest&) { return answer(200, body61); };
    auto notModified = [](const HttpRequest&) { return answer(304); };
    auto notFound = [](const HttpRequest&) { return answer(404); };
    const std::string date = "Tue, 15 Dec 2026 10:00:00 GMT";
    const std::vector<Case> cases{
        {"valid cache from v2: 304 ends the check", {"\"e1\"", date, std::nullopt, v2}, true, notModified, nullptr,
         {v2}, {{"If-None-Match", "\"e1\""}, {"If-Modified-Since", date}}, {}, false},
        {"valid cache from v2: 404 falls back to v1, asked unconditionally", {"\"e1\"", std::nullopt, std::nullopt, v2},
         true, notFound, notModified, {v2, v1}, {{"If-None-Match", "\"e1\""}}, {}, false},
        {"304 to an unconditional request fails", {"\"e1\"", std::nullopt, std::nullopt, v1}, true, notModified, notFound,
         {v2, v1}, {}, {{"If-None-Match", "\"e1\""}}, false},
        {"refused cache asks unconditionally", {"\"e1\"", date, std::nullopt, v2}, false, notFound, notFound,
         {v2, v1}, {}, {}, false},
        {"only Last-Modified stored", {std::nullopt, date, std::nullopt, v2}, true, notModified, nullptr,
         {v2}, {{"If-Modified-Since", date}}, {}, false},
        {"61 entries accepted from v2", {}, true, ok61, nullptr, {v2}, {}, {}, true},
        {"61 entries refused from v1", {}, true, notFound, ok61, {v2, v1}, {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one loader, so files and routes of the case before have to go.
        fs::remove_all(loader.cacheDirectory);
        transport->requests.clear();
        transport->routes.clear();
        if (c.v2Answer) transport->routes[v2] = c.v2Answer;
        if (c.v1Answer) transport->routes[v1] = c.v1Answer;
        // The refused cache is JSON without an apps list: it can be parsed but does not pass
        // validation.
        writeCache(c.cacheValid ? toJson(feedWith(2, "cached")) : "{\"schema\":1}");
        MoreAppsMeta meta = c.meta;
        // More than 86,400 s ago, so the check is due in every case.
        meta.checkedAt = nowSeconds() - 100000;
        writeMeta(meta);

        const auto fresh = loader.refreshIfDue();
        EXPECT_EQ(fresh.has_value(), c.fresh);
        EXPECT_EQ(transport->urls(), c.expectedUrls);
        for (const auto& request : transport->requests) {
            const auto& expected = request.url == v2 ? c.expectedV2Validators : c.expectedV1Validators;
            std::map<std::string, std::string> sent;
            // Gathers only the two validators, and only those sent, so the comparison also catches
            // one that should have stayed out.
            for (const char* h : {"If-None-Match", "If-Modified-Since"})
                if (request.headers.count(h)) sent[h] = request.headers.at(h);
            EXPECT_EQ(sent, expected) << request.url;
        }
        if (!c.fresh) {
            // The cache is untouched and the record keeps its validators.
            const auto after = loader.readMeta();
            ASSERT_TRUE(after);
            EXPECT_EQ(after->etag, c.meta.etag);
            EXPECT_EQ(after->url, c.meta.url);
            // Only the time of the check moves on, whether it ended in a 304 or in failure.
            EXPECT_DOUBLE_EQ(*after->checkedAt, nowSeconds());
        }
    }
}

TEST_F(MoreAppsLoaderTest, UnusableValidatorsAreNotStored) {
    const std::string body = toJson(feedWith(1));
    struct Case {
        std::string etag;
        bool stored;
    };
    // The longest tag kept is 200 bytes. One more byte, a character outside ASCII, or an empty tag
    // means that it is left out; the feed itself is still accepted.
    for (const Case& c : {Case{std::string(200, 'e'), true}, Case{std::string(201, 'e'), false},
                          Case{"\"caf\xc3\xa9\"", false}, Case{"", false}}) {
        fs::remove_all(loader.cacheDirectory);
        transport->requests.clear();
        transport->routes[v2] = [&](const HttpRequest&) {
            // Last-Modified is kept and sent back as plain text; it need not be a date.
            return answer(200, body, {{"ETag", c.etag}, {"Last-Modified", "yesterday"}});
        };
        ASSERT_TRUE(loader.refreshIfDue());
        const auto meta = loader.readMeta();
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->etag.has_value(), c.stored) << c.etag.size();
        EXPECT_EQ(meta->lastModified, "yesterday");

        // The next check sends only what was stored.
        advance(86400);
        transport->requests.clear();
        transport->routes[v2] = [](const HttpRequest&) { return answer(304); };
        // Even without a tag this request is conditional, because Last-Modified was stored. The
        // 304 is accepted, so the second source is not asked.
        EXPECT_EQ(loader.refreshIfDue(), std::nullopt);
        ASSERT_EQ(transport->requests.size(), 1u);
        EXPECT_EQ(transport->requests[0].headers.count("If-None-Match"), c.stored ? 1u : 0u);
        EXPECT_EQ(transport->requests[0].headers.at("If-Modified-Since"), "yesterday");
    }
}

TEST_F(MoreAppsLoaderTest, ResponsesEndingElsewhereFail) {
    const std::string body = toJson(feedWith(1));
    const std::string maker = moreAppsHosts().maker;
    struct Case {
        std::string finalUrl;
        bool fresh;
    };
    // What counts is where a response ended after redirects: https and exactly the maker's host,
    // in either case of letters. Another path is fine; a www subdomain, another host or plain http
    // is not.
    for (const Case& c : {Case{"https://" + maker + "/mac/moved.json", true},
                          Case{"https://" + std::string("VARNHOLLOW.COM") + "/mac/more-apps-2.json", true},
                          Case{"https://www." + maker + "/mac/more-apps-2.json", false},
                          Case{"https://example.org/feed.json", false},
                          Case{"http://" + maker + "/mac/more-apps-2.json", false}}) {
        fs::remove_all(loader.cacheDirectory);
        transport->routes[v2] = [&](const HttpRequest&) { return answer(200, body, {}, c.finalUrl); };
        // Both sources end at the same place, so falling back to the second cannot hide a refusal
        // of the first.
        transport->routes[v1] = transport->routes[v2];
        EXPECT_EQ(loader.refreshIfDue().has_value(), c.fresh) << c.finalUrl;
    }
}

TEST_F(MoreAppsLoaderTest, UnwritableCacheStillGivesTheFreshFeed) {
    // The cache folder's parent is a file, so nothing can be created there.
    std::ofstream(root / "blocker") << "file";
    loader.cacheDirectory = root / "blocker" / "MoreApps";
    transport->routes[v2] = [&](const HttpRequest&) { return answer(200, toJson(feedWith(2))); };
    const auto fresh = loader.refreshIfDue();
    // Storing comes second: a feed that cannot be written is still handed to the caller.
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->apps.size(), 2u);
    EXPECT_EQ(loader.cachedFeed(), std::nullopt);
    // With no record written the loader cannot know that it has checked, so the next call asks
    // again.
    EXPECT_TRUE(loader.isDue()) << "the record could not be written either";
}

TEST_F(MoreAppsLoaderTest, CurrentFallsBackFromCacheToShippedCopyToNothing) {
    std::optional<std::string> shipped;
    // shipped is captured by reference, so the lines below can change the shipped copy while the
    // loader stays as it is.
    loader.bundled = [&] { return shipped; };
    EXPECT_EQ(loader.current(), (std::pair<std::optional<MoreAppsFeed>, MoreAppsSource>{std::nullopt, MoreAppsSource::none}));

    shipped = toJson(feedWith(1, "shipped"));
    EXPECT_EQ(loader.current().second, MoreAppsSource::bundled);
    EXPECT_EQ(loader.current().first, feedWith(1, "shipped"));

    // An empty apps list counts as refused, so the shipped copy is used instead of showing
    // nothing.
    writeCache("{\"schema\":1,\"apps\":[]}");  // refused
    EXPECT_EQ(loader.current().second, MoreAppsSource::bundled);
    writeCache(toJson(feedWith(200, "cached")));  // the cache holds up to 200
    EXPECT_EQ(loader.current().second, MoreAppsSource::cache);
    // One entry over the limit refuses the whole cache; it is not cut down to 200.
    writeCache(toJson(feedWith(201, "cached")));
    EXPECT_EQ(loader.current().second, MoreAppsSource::bundled);
    // The shipped copy goes through validation too. With the cache also refused, nothing is left.
    shipped = "{}";
    EXPECT_EQ(loader.current().second, MoreAppsSource::none);
    // current() reads local copies only and never asks the transport.
    EXPECT_TRUE(transport->requests.empty());
}

TEST(MoreAppsLoaderStatic, SourceNamesAndCacheFolder) {
    // Each source must come back from its own name unchanged. The names are matched exactly, so
    // "Cache" with a capital is unknown.
    for (auto s : {MoreAppsSource::network, MoreAppsSource::cache, MoreAppsSource::bundled, MoreAppsSource::none})
        EXPECT_EQ(moreAppsSourceFromString(toString(s)), s);
    EXPECT_EQ(moreAppsSourceFromString("Cache"), std::nullopt);

    setenv("XDG_CACHE_HOME", "/scratch/cache", 1);
    EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory("org.example.App"), fs::path("/scratch/cache/org.example.App/MoreApps"));
    // An app without an id gets the module's own folder name, so the path never loses a level.
    EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory(""), fs::path("/scratch/cache/Quorvane/MoreApps"));
    setenv("XDG_CACHE_HOME", "relative", 1);  // ignored, as the XDG rules say
    setenv("HOME", "/home/u", 1);
    // With the relative path ignored, the folder falls back to .cache under HOME.
    EXPECT_EQ(MoreAppsLoader::defaultCacheDirectory("a"), fs::path("/home/u/.cache/a/MoreApps"));
}

}  // namespace

// The cache is written through the shared atomic writer: the old file whole
// or the new file whole, and never in place of what is no regular file.
TEST(MoreAppsCache, WritesWholeFilesAndLeavesSpecialFilesAlone) {
    const fs::path dir = fs::path(PLENWICK_TEST_TMP) / "more-apps-cache-writer";
    // This folder has a fixed name, so leftovers go first: an old pipe would make mkfifo fail, and
    // other files would upset the count at the end.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "feed.json";
    ASSERT_TRUE(writeFileAtomically(file, "old"));
    // The second write replaces an existing file, the usual case for a cache.
    ASSERT_TRUE(writeFileAtomically(file, "new"));
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    const fs::path pipe = dir / "pipe";
    // Opening a pipe for writing normally blocks until someone reads it, so a writer that did not
    // look first would hang here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(writeFileAtomically(pipe, "x"));
    // Looks at the path itself: had the writer renamed a new file over it, this would be a regular
    // file.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
    // The feed and the pipe only; neither the writes that worked nor the refused one leave a
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

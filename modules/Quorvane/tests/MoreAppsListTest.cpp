// The list state, the list view and the window, under the offscreen platform.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "lintelworks/PackageLanguage.h"
#include "quorvane/MoreAppsHosts.h"
#include "quorvane/MoreAppsList.h"
#include "quorvane/MoreAppsListView.h"
#include "quorvane/MoreAppsWindow.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

// CTest runs each test in its own process, several at once: one folder each.
const fs::path kScratch = fs::path(PLENWICK_TEST_TMP) / "quorvane-list" / std::to_string(::getpid());
// Screenshots of the views, kept for a look.
const fs::path kScreens = fs::path(PLENWICK_TEST_TMP) / "quorvane-screens";

// The shared test main makes the QApplication (offscreen) and points the XDG
// folders at a scratch folder; this adds the module's own scratch folder and
// an icon theme.
class QtEnvironment : public ::testing::Environment {
public:
    // A process id can come round again, so the folder is removed before it is made: a cache left
    // by an earlier run would otherwise be read as this run's own.
    void SetUp() override {
        fs::remove_all(kScratch);
        fs::create_directories(kScratch);
        // The texts are chosen by locale, and the tests compare them word for word, so the
        // machine's own language must not leak in.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // As on a desktop (the offscreen platform knows no icon theme): a theme
        // to draw the rows' glyphs, when one is installed.
        if (QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists()) {
            // The folder is appended, so the paths Qt already knows are searched first.
            QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
    }
    void TearDown() override { fs::remove_all(kScratch); }
};
// The pointer is there only to have the call run during static initialisation, before the tests
// start. GoogleTest owns the environment and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Name and detail are built from the id, so a test can tell from a text which entry it sees:
// "tallybook" gives "Name of tallybook" and "Detail of tallybook.". They read e.id, not id,
// because id has been moved from by then.
MoreAppsEntry entry(std::string id, std::string url, std::optional<std::string> bundleId = std::nullopt) {
    MoreAppsEntry e;
    e.id = std::move(id);
    e.name = "Name of " + e.id;
    e.detail = "Detail of " + e.id + ".";
    e.symbol = "doc.text";
    e.tint = "green";
    e.url = std::move(url);
    e.bundleId = std::move(bundleId);
    return e;
}

// Links take their host from the module's own table, while the texts expected further down spell
// the host out. A change of host must therefore be followed in those texts too.
const std::string kMaker = "https://" + moreAppsHosts().maker;
const std::string kStore = "https://" + moreAppsHosts().appStore;

// One entry for each kind of link: the host app's own, a store link, a maker link with a Spanish
// detail, and a link on a third host. Tests index apps and rows by position, so the order matters:
// with the fixture's config plenwick drops out and rows 0 to 2 are tallybook, sortlight and
// quillmere.
MoreAppsFeed sampleFeed() {
    auto spanish = entry("sortlight", kMaker + "/mac/sortlight");
    spanish.name = "Sortlight";
    // The name is left out of the translation on purpose, so the Spanish test can see each missing
    // text fall back on its own.
    spanish.localized = {{{"es", {std::nullopt, "Archiva cartas escaneadas."}}}};
    return MoreAppsFeed{1,
                        {entry("plenwick", kMaker + "/mac/plenwick", "com.varnhollow.Plenwick"),
                         entry("tallybook", kStore + "/apps/com.varnhollow.Tallybook", "com.varnhollow.Tallybook"),
                         spanish, entry("quillmere", "https://varnhollow." + moreAppsHosts().store + "/l/quillmere")}};
}

// Answers from a script; counts requests. Called on a worker thread.
class FakeTransport : public HttpsTransport {
public:
    // Guards calls to the script inside fetch. Setting the script does not take the lock, so set
    // it before a refresh starts.
    std::mutex lock;
    std::function<HttpResult(const HttpRequest&)> answer;
    // Atomic because the test's thread reads it while a worker may be adding to it.
    std::atomic<int> requests{0};

    // The request is counted before it is answered, so failed ones count too. With no script every
    // request fails to connect, which keeps tests about local copies off the network. The stop
    // token is ignored, so a script has to return promptly.
    HttpResult fetch(const HttpRequest& request, std::stop_token) override {
        ++requests;
        std::lock_guard guard(lock);
        if (answer) return answer(request);
        return HttpError{HttpError::Kind::cannotConnect, "no"};
    }
};

// The headers and the final URL stay empty, so such an answer brings no validators to store.
HttpResult ok(const MoreAppsFeed& feed) {
    return HttpResponse{200, {}, {}, toJson(feed)};
}

class MoreAppsListTest : public ::testing::Test {
protected:
    // Lists share one static memory, so it is cleared before each test; otherwise a test in the
    // same process would start from the entries of the one before.
    MoreAppsListTest() {
        MoreAppsList::resetMemoryForTests();
        dir = kScratch / ("case-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        loader.cacheDirectory = dir / "MoreApps";
        // shipped is read when the function is called, so a test can fill or clear it between two
        // lists. The counter tells whether a list went to the shipped copy at all.
        loader.bundled = [this] {
            ++bundledReads;
            return shipped;
        };
        loader.transport = transport;
        // Time stands still, so once a test has refreshed, a second refresh falls on the same day
        // and is not due.
        loader.now = [] { return MoreAppsLoader::Clock::from_time_t(1800000000); };
        // In order: the host app's id, the utm source (none, so the id serves), direct build,
        // bundle id, network allowed. Tests that need another setting change the field before they
        // make a list.
        config = MoreAppsConfig::make("plenwick", std::nullopt, true, "com.varnhollow.Plenwick", true);
    }

    // The bytes go straight to disk without validation, so a test can plant a broken cache. The
    // stream is a temporary and closes at the end of the statement, so the file is complete when
    // this returns.
    void writeCache(const std::string& bytes) {
        fs::create_directories(loader.cacheDirectory);
        std::ofstream(loader.cacheDirectory / "more-apps.json", std::ios::binary) << bytes;
    }
    static std::vector<std::string> ids(const std::vector<MoreAppsEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.id);
        return out;
    }
    // The spy is made before the refresh so that no signal is missed. wait() counts only signals
    // that arrive while it runs, so the list has to finish through the event loop and not inside
    // refresh(). A failed ASSERT leaves this helper only; the calling test goes on.
    void waitForRefresh(MoreAppsList& list) {
        QSignalSpy done(&list, &MoreAppsList::refreshFinished);
        ASSERT_TRUE(list.refresh());
        ASSERT_TRUE(done.wait(5000));
    }

    fs::path dir;
    // Empty stands for an app without a shipped copy.
    std::optional<std::string> shipped;
    int bundledReads = 0;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    MoreAppsLoader loader;
    MoreAppsConfig config;
};

TEST_F(MoreAppsListTest, FilterTable) {
    // The host in capitals shows that hosts are compared without regard to case: the entry still
    // counts as a store link in the store build.
    auto upperStore = entry("shouty", "https://FLATHUB.ORG/apps/x");
    const std::vector<MoreAppsEntry> entries{sampleFeed().apps[0], sampleFeed().apps[1], sampleFeed().apps[2],
                                             sampleFeed().apps[3], upperStore,
                                             entry("renamed", kMaker + "/mac/p", "com.varnhollow.Plenwick")};
    struct Case {
        const char* label;
        MoreAppsConfig config;
        std::vector<std::string> expected;
    };
    // Two rules work together. The host app is dropped by id or by bundle id, so "renamed", which
    // carries Plenwick's bundle id, goes too unless the config has no bundle id. A store build
    // then also drops links off the store: of the six entries only tallybook and shouty are left.
    const std::vector<Case> cases{
        {"direct build", MoreAppsConfig::make("plenwick", std::nullopt, true, "com.varnhollow.Plenwick", true),
         {"tallybook", "sortlight", "quillmere", "shouty"}},
        {"without a bundle id only the id rule applies", MoreAppsConfig::make("plenwick", std::nullopt, true, std::nullopt, true),
         {"tallybook", "sortlight", "quillmere", "shouty", "renamed"}},
        {"store build keeps store links only",
         MoreAppsConfig::make("plenwick", std::nullopt, false, "com.varnhollow.Plenwick", true), {"tallybook", "shouty"}},
        {"another host app", MoreAppsConfig::make("tallybook", std::nullopt, true, std::nullopt, true),
         {"plenwick", "sortlight", "quillmere", "shouty", "renamed"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids(MoreAppsList::visible(entries, c.config)), c.expected) << c.label;
    // Without a utm source of its own a config uses the app id; a given one wins.
    EXPECT_EQ(MoreAppsConfig::make("a", std::nullopt, true, std::nullopt, true).utmSource, "a");
    EXPECT_EQ(MoreAppsConfig::make("a", "b", true, std::nullopt, true).utmSource, "b");
}

TEST_F(MoreAppsListTest, CreationFallsBackFromCacheToShippedCopyToNothing) {
    // Neither copy usable: empty, none, memory untouched; the next list reads again.
    writeCache("not json");
    {
        // The list loads in its constructor, so apps and source can be checked at once, with no
        // event loop.
        MoreAppsList list(config, loader, true);
        EXPECT_TRUE(list.apps().empty());
        EXPECT_EQ(list.source(), MoreAppsSource::none);
        EXPECT_EQ(MoreAppsList::memoryForTests(), std::nullopt);
    }
    // The broken cache is still on disk, so this list has to step past it to reach the shipped
    // copy.
    shipped = toJson(sampleFeed());
    {
        MoreAppsList list(config, loader, true);
        // Four entries were shipped; plenwick is the host app and is filtered out.
        EXPECT_EQ(ids(list.apps()), (std::vector<std::string>{"tallybook", "sortlight", "quillmere"}));
        EXPECT_EQ(list.source(), MoreAppsSource::bundled);
        ASSERT_TRUE(MoreAppsList::memoryForTests());
        EXPECT_EQ(MoreAppsList::memoryForTests()->first.size(), 4u) << "the memory keeps the unfiltered entries";
    }
    // Later lists start from memory without reading the disk.
    const int reads = bundledReads;
    // This cache is valid and would win over the shipped copy if the disk were read. The next list
    // still showing three bundled entries proves that it was not.
    writeCache(toJson(MoreAppsFeed{1, {entry("other", kMaker + "/x")}}));
    MoreAppsList fromMemory(config, loader, true);
    EXPECT_EQ(fromMemory.source(), MoreAppsSource::bundled);
    EXPECT_EQ(fromMemory.apps().size(), 3u);
    EXPECT_EQ(bundledReads, reads);
    // A list without memory reads the disk (the cache now) and leaves the memory alone.
    MoreAppsList own(config, loader, false);
    EXPECT_EQ(own.source(), MoreAppsSource::cache);
    EXPECT_EQ(ids(own.apps()), std::vector<std::string>{"other"});
    // Had the list without memory stored what it read, this would now say cache.
    EXPECT_EQ(MoreAppsList::memoryForTests()->second, MoreAppsSource::bundled);
}

TEST_F(MoreAppsListTest, RefreshAppliesAFreshFeedAndRemembersItAsCached) {
    // There is a cache but no record of a check, so the first refresh is due.
    writeCache(toJson(sampleFeed()));
    MoreAppsList list(config, loader, false);
    EXPECT_EQ(list.source(), MoreAppsSource::cache);
    // The spies start after construction and so count only what the refreshes do.
    QSignalSpy appsChanged(&list, &MoreAppsList::appsChanged);
    QSignalSpy sourceChanged(&list, &MoreAppsList::sourceChanged);

    // The same feed from the network: only the source changes.
    transport->answer = [](const HttpRequest&) { return ok(sampleFeed()); };
    waitForRefresh(list);
    EXPECT_EQ(list.source(), MoreAppsSource::network);
    // The fetched entries equal those already shown, so nobody is told that the apps changed,
    // although their source did.
    EXPECT_EQ(appsChanged.count(), 0);
    EXPECT_EQ(sourceChanged.count(), 1);
    ASSERT_TRUE(MoreAppsList::memoryForTests()) << "refresh writes the memory even without useMemory";
    // The list itself says network, but to a later list the same entries are a stored copy, so the
    // memory holds them as cache.
    EXPECT_EQ(MoreAppsList::memoryForTests()->second, MoreAppsSource::cache);

    // A new list with memory shows the same entries as cached, without the disk.
    fs::remove(loader.cacheDirectory / "more-apps.json");
    MoreAppsList next(config, loader, true);
    EXPECT_EQ(next.apps(), list.apps());
    EXPECT_EQ(next.source(), MoreAppsSource::cache);

    // The day's check is spent: the next refresh changes nothing and asks nothing.
    const int asked = transport->requests;
    // A refresh that is not due still returns true and still reports that it finished; only the
    // requests are left out.
    waitForRefresh(list);
    EXPECT_EQ(transport->requests, asked);
    EXPECT_EQ(appsChanged.count(), 0);
    EXPECT_EQ(sourceChanged.count(), 1);
}

TEST_F(MoreAppsListTest, NoNetworkMeansNoCheck) {
    shipped = toJson(sampleFeed());
    config.allowsNetwork = false;
    MoreAppsList list(config, loader, true);
    // False means that no check was started, so there is no finish signal to wait for.
    EXPECT_FALSE(list.refresh());
    // That nothing happens cannot be awaited, so a wrongly started worker gets a moment to show up
    // in the count.
    QTest::qWait(50);
    EXPECT_EQ(transport->requests, 0);
    EXPECT_EQ(list.source(), MoreAppsSource::bundled);
}

TEST(MoreAppsNetworkTest, FlatpakSandboxRule) {
    using namespace MoreAppsNetwork;
    struct Case {
        std::optional<std::string> info;
        bool sandboxed, network;
    };
    // Network access counts only when "network" stands in the shared key of the [Context] section;
    // the last case has it under [Instance] and gets none. No info at all means no sandbox.
    for (const Case& c :
         {Case{std::nullopt, false, false}, Case{"[Application]\nname=x\n", true, false},
          Case{"[Context]\nshared=ipc;network;\n", true, true}, Case{"[Context]\nshared=ipc;\n", true, false},
          Case{"[Instance]\nshared=network;\n[Context]\nsockets=x11;\n", true, false}}) {
        const auto s = sandboxFromFlatpakInfo(c.info);
        EXPECT_EQ(s.sandboxed, c.sandboxed) << c.info.value_or("none");
        EXPECT_EQ(s.networkClient, c.network) << c.info.value_or("none");
    }
    // Of the four combinations only a sandbox without network access forbids a check. Outside a
    // sandbox the second flag has no say.
    EXPECT_TRUE(allowed(false, false));
    EXPECT_TRUE(allowed(false, true));
    EXPECT_FALSE(allowed(true, false));
    EXPECT_TRUE(allowed(true, true));
}

// A feed that fails validation is passed over like a missing one, so a mistake in the shipped file
// would show only as an empty list. It is held to the larger, second feed's limit here.
TEST_F(MoreAppsListTest, ShippedCopyIsAValidFeed) {
    const auto bytes = MoreAppsList::shippedFeed();
    ASSERT_TRUE(bytes);
    const auto decoded = MoreAppsValidator::decode(*bytes, MoreAppsValidator::maxAppsV2);
    EXPECT_TRUE(decoded);
}

// --- The view ---

class MoreAppsViewTest : public MoreAppsListTest {
protected:
    // The default locale and the package language belong to the whole process, so both are put
    // back for whichever test runs next.
    ~MoreAppsViewTest() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        lintelworks::resetPackageLanguageForTests();
    }
    // The locale is set before the reset, so whatever is worked out after the reset sees the new
    // one. Call this before making a view.
    void useLanguage(QLocale::Language language) {
        QLocale::setDefault(QLocale(language));
        lintelworks::resetPackageLanguageForTests();
    }
    // The pictures are only for a look, so a failed write does not fail the test. Their folder
    // lies outside the scratch folder and outlives the run.
    void save(QWidget& w, const std::string& name) {
        fs::create_directories(kScreens);
        w.grab().save(QString::fromStdString((kScreens / name).string()));
    }
};

TEST_F(MoreAppsViewTest, DirectBuildRowsFooterAndLinks) {
    useLanguage(QLocale::English);
    shipped = toJson(sampleFeed());
    MoreAppsList list(config, loader, true);
    MoreAppsListView view(&list);
    std::vector<QUrl> opened;
    // The opener takes the place of the real one, so clicks are recorded here and open no browser.
    view.setUrlOpener([&](const QUrl& u) { opened.push_back(u); });

    const auto rows = view.rows();
    // Three entries are left after filtering, and a direct build adds the "See all apps" row at
    // the end.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].text, "Name of tallybook");
    // The spoken text follows the link's host: the store and the maker are named, and any other
    // host becomes "in your browser", as for quillmere.
    EXPECT_EQ(rows[0].accessibleName, "Opens Name of tallybook on Flathub");
    EXPECT_EQ(rows[1].text, "Sortlight");
    EXPECT_EQ(rows[1].detail, "Detail of sortlight.");
    EXPECT_EQ(rows[1].accessibleName, "Opens Sortlight on varnhollow.com");
    EXPECT_EQ(rows[2].accessibleName, "Opens Name of quillmere in your browser");
    EXPECT_EQ(rows[3].text, "See all apps on varnhollow.com");
    EXPECT_EQ(rows[3].link.toString(), "https://varnhollow.com/mac?utm_source=plenwick&utm_medium=mac-app"
                                       "&utm_campaign=more-apps&utm_content=all");
    EXPECT_EQ(view.footerText(), "Apps on Flathub open on Flathub; the others open on varnhollow.com.");

    // Each row is one accessible link, its texts not exposed one by one.
    auto* firstRow = view.findChildren<QAbstractButton*>().value(0);
    ASSERT_TRUE(firstRow);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(firstRow);
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::Link);
    EXPECT_EQ(a11y->childCount(), 0);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Opens Name of tallybook on Flathub");
    EXPECT_EQ(a11y->text(QAccessible::Description), "Detail of tallybook.");

    view.clickRow(0);
    view.clickRow(1);
    view.clickRow(3);
    ASSERT_EQ(opened.size(), 3u);
    // The store link is opened as the feed gives it. Links to the maker's host gain the utm
    // parameters, and only the "See all apps" link also carries utm_content=all.
    EXPECT_EQ(opened[0].toString(), QString::fromStdString(kStore + "/apps/com.varnhollow.Tallybook"));
    EXPECT_EQ(opened[1].toString(), QString::fromStdString(kMaker + "/mac/sortlight?utm_source=plenwick"
                                                                    "&utm_medium=mac-app&utm_campaign=more-apps"));
    EXPECT_EQ(opened[2], rows[3].link);

    view.resize(440, 400);
    view.show();
    // Lets the event loop lay out and paint the view before the picture is taken.
    QTest::qWait(50);
    save(view, "more-apps-direct-en.png");
}

TEST_F(MoreAppsViewTest, StoreBuildAndEmptyList) {
    useLanguage(QLocale::English);
    shipped = toJson(sampleFeed());
    config.isDirect = false;
    MoreAppsList list(config, loader, true);
    MoreAppsListView view(&list);
    // A store build has no "See all apps" row, so the one store link is the whole list.
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0].text, "Name of tallybook");
    EXPECT_EQ(view.footerText(), "Each one opens on Flathub.");

    // The first list left its entries in the shared memory; without this reset the list meant to
    // be empty would start from them.
    MoreAppsList::resetMemoryForTests();
    shipped.reset();
    MoreAppsList empty(config, loader, true);
    MoreAppsListView emptyView(&empty);
    EXPECT_TRUE(emptyView.rows().empty());
    EXPECT_EQ(emptyView.footerText(), "Each one opens on Flathub.");
    config.isDirect = true;
    MoreAppsList emptyDirect(config, loader, false);
    MoreAppsListView emptyDirectView(&emptyDirect);
    // The "See all apps" row does not depend on the feed: a direct build shows it even with no
    // entries.
    ASSERT_EQ(emptyDirectView.rows().size(), 1u);
    EXPECT_EQ(emptyDirectView.rows()[0].text, "See all apps on varnhollow.com");
}

TEST_F(MoreAppsViewTest, SpanishTexts) {
    useLanguage(QLocale::Spanish);
    shipped = toJson(sampleFeed());
    MoreAppsList list(config, loader, true);
    MoreAppsListView view(&list);
    const auto rows = view.rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].text, "Sortlight");  // only the description has a Spanish replacement
    EXPECT_EQ(rows[1].detail, "Archiva cartas escaneadas.");
    EXPECT_EQ(rows[1].accessibleName, "Abre Sortlight en varnhollow.com");
    // Only the sentence around it is translated; a name without a Spanish replacement is put in as
    // it is.
    EXPECT_EQ(rows[0].accessibleName, "Abre Name of tallybook en Flathub");
    EXPECT_EQ(rows[2].accessibleName, "Abre Name of quillmere en tu navegador");
    EXPECT_EQ(rows[3].text, "Ver todas las aplicaciones en varnhollow.com");
    EXPECT_EQ(view.footerText(), "Las aplicaciones de Flathub se abren en Flathub; las demás, en varnhollow.com.");
    EXPECT_EQ(MoreAppsTexts::title(), "Más aplicaciones");
    EXPECT_EQ(MoreAppsTexts::madeBy("Plenwick"), "Plenwick es obra de Varnhollow, que también crea otras pequeñas aplicaciones.");

    // The shipped feed, as a user would see it, for a look.
    MoreAppsList::resetMemoryForTests();
    shipped = MoreAppsList::shippedFeed();
    MoreAppsList real(config, loader, true);
    MoreAppsListView realView(&real);
    realView.resize(440, 400);
    realView.show();
    QTest::qWait(50);
    save(realView, "more-apps-shipped-es.png");
}

TEST_F(MoreAppsViewTest, SeeAllSourceTintsAndSymbols) {
    // Four sources that are not accepted: empty, with a capital, starting with a hyphen, and 61
    // characters long. Each is replaced by "mac-app" and not put into the link.
    for (const std::string& bad : std::vector<std::string>{"", "Plenwick", "-plenwick", std::string(61, 'p')})
        EXPECT_EQ(seeAllLink(bad).query(), "utm_source=mac-app&utm_medium=mac-app&utm_campaign=more-apps&utm_content=all")
            << bad;
    EXPECT_EQ(seeAllLink("plenwick").path(), "/mac");
    // Tint names ignore case and unknown ones become blue. The check on red shows that not every
    // name ends up blue.
    EXPECT_EQ(tintColor("Blue"), tintColor("blue"));
    EXPECT_EQ(tintColor("nonsense"), tintColor("blue"));
    EXPECT_NE(tintColor("red"), tintColor("blue"));
    // Starts as true so that the false below has to come from the call; the second call must in
    // turn set it back.
    bool found = true;
    const QIcon unknown = symbolIcon("no.such.symbol", &found);
    EXPECT_FALSE(found);
    EXPECT_FALSE(unknown.isNull()) << "unknown symbols show the generic app glyph";
    symbolIcon("square.grid.2x2.fill", &found);  // drawn by the theme or the shipped glyph
    EXPECT_TRUE(found);
}

TEST_F(MoreAppsViewTest, EachShowingAsksTheListToRefresh) {
    shipped = toJson(sampleFeed());
    MoreAppsList list(config, loader, true);
    MoreAppsListView view(&list);
    // Made before the view is shown, because showing it is what starts the refresh.
    QSignalSpy done(&list, &MoreAppsList::refreshFinished);
    view.show();
    ASSERT_TRUE(done.wait(5000));
    view.hide();
    view.show();
    ASSERT_TRUE(done.wait(5000));
    // Both showings end with a signal. The second finds the day's check spent, even though both
    // requests failed, so the request count stays at two.
    EXPECT_EQ(done.count(), 2);
    EXPECT_EQ(transport->requests, 2) << "both default feeds asked once, on the first showing only";
}

TEST_F(MoreAppsViewTest, OneWindowFixedSizeReshownWhereItWas) {
    useLanguage(QLocale::English);
    // The window is made from the config alone, so the fixture's fake transport plays no part.
    // Network use is switched off in the config to keep the test from sending anything.
    auto offline = MoreAppsConfig::make("plenwick", std::nullopt, true, std::nullopt, false);
    MoreAppsWindow* first = showMoreAppsWindow(offline);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), "More Apps");
    EXPECT_EQ(first->size(), QSize(440, 400));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(first->minimumSize(), first->maximumSize());
    EXPECT_FALSE(first->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(first->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(first->isVisible());
    // Moved off its first place, so that a window placed afresh on reopening would be noticed.
    first->move(first->pos() + QPoint(30, 20));
    const QPoint where = first->pos();
    first->close();
    EXPECT_FALSE(first->isVisible());
    MoreAppsWindow* second = showMoreAppsWindow(offline);
    // Closing only hides the window: the same object is shown again, so the pointer stays valid
    // after close().
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(second->pos(), where);
    QTest::qWait(50);
    save(*second, "more-apps-window.png");
    second->close();
}

// Long names and descriptions without a break (the feed allows 40 and 120
// characters) wrap or are shortened inside the 440-point window: no row is
// wider than the list, and every row's open-link glyph stays in view.
TEST_F(MoreAppsViewTest, LongTextsStayInsideTheWindow) {
    useLanguage(QLocale::English);
    MoreAppsFeed feed = sampleFeed();
    // Texts at the limit, with no place to break: 40 characters here, 10 + 30 in the next name,
    // then 120 in a detail. The last detail mixes words with a run of 60 and comes to 113.
    feed.apps[1].name = std::string(40, 'W');
    feed.apps[2].name = "Sortlight " + std::string(30, 'M');
    feed.apps[2].localized.reset();
    feed.apps[2].detail = std::string(120, 'W');
    feed.apps[3].detail = "A detail of several words, " + std::string(60, 'm') + ", and more words after it.";
    shipped = toJson(feed);
    MoreAppsList list(config, loader, true);
    // A feed refused for a text that is too long would leave only the "See all apps" row, and the
    // width checks would pass without testing anything.
    ASSERT_EQ(list.apps().size(), 3u) << "the feed is valid";
    MoreAppsListView view(&list);
    view.resize(440, 400);
    view.show();
    QTest::qWait(50);
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // Measured at the viewport and not the view, since a vertical scroll bar takes its width from
    // the rows.
    const int room = scroll->viewport()->width();
    EXPECT_LE(scroll->widget()->width(), room);
    int rows = 0;
    for (auto* row : view.findChildren<QAbstractButton*>()) {
        ++rows;
        const std::string name = row->accessibleName().toStdString();
        // Maps the row's right edge into the viewport, so offsets from margins and parents count
        // as well as the width.
        EXPECT_LE(row->mapTo(scroll->viewport(), QPoint(row->width(), 0)).x(), room) << name;
        for (QWidget* part : row->findChildren<QWidget*>())
            EXPECT_LE(part->mapTo(scroll->viewport(), QPoint(part->width(), 0)).x(), room)
                << name << " " << part->metaObject()->className();
        // The open-link glyph: the last part of the row, whole and in view.
        QLabel* glyph = nullptr;
        // Other labels in a row may hold a picture too; the loop keeps the last one found.
        for (auto* label : row->findChildren<QLabel*>())
            if (!label->pixmap().isNull()) glyph = label;
        ASSERT_TRUE(glyph) << name;
        // A long text must not squeeze the glyph. Being visible says nothing about clipping; the
        // edge check above covers that.
        EXPECT_GE(glyph->width(), 16) << name;
        EXPECT_TRUE(glyph->isVisible()) << name;
    }
    // Three entries and the "See all apps" row; this also shows that the loop did not run over
    // nothing.
    EXPECT_EQ(rows, 4);
    save(view, "more-apps-long-texts.png");
}

}  // namespace

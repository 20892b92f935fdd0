// The update layer end to end over an in-memory transport: feed checks,
// skipping, permission and schedule, download, verification, installation,
// cancellation, and the manual check's probe.
#include "support/FakeTransport.h"
#include "support/RecordingDriver.h"
#include "support/TestKeys.h"
#include "tollbrook/SoftwareUpdate.h"
#include "tollbrook/UpdateBannerController.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tollbrook;
using tollbrook::test::FakeTransport;
using tollbrook::test::RecordingDriver;

namespace {

// The fake transport is told its answers under these exact strings, so the feed address in
// config() and the download address in the published item have to match them.
const std::string feedURL = "https://updates.test/feed.json";
const std::string appURL = "https://downloads.test/Plenwick-1.3.0.AppImage";

// GoogleTest builds a new fixture for each test, so files, settings and recorded calls start
// empty. Within one test, updaters made from config() share a settings file, which is how a test
// plays several launches of the application. The callbacks in config() capture this fixture, so an
// updater must not outlive it.
class UpdaterTest : public ::testing::Test {
protected:
    QTemporaryDir scratch;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    RecordingDriver driver;
    test::TestKeyPair keys;
    QString installed;  // the scratch "install"
    QStringList relaunched, opened;
    int quits = 0;
    // Ten bytes repeated 5000 times give 50,000 bytes, the length that the feed promises and the
    // download tests compare with.
    const QByteArray newBuild = QByteArray("new build ").repeated(5000);

    // The install folder holds nothing but this one file, so a test can later count what an
    // installation left beside it. The executable bit is set here so that a test can see whether
    // the replaced file still has it.
    void SetUp() override {
        installed = scratch.filePath(QStringLiteral("install/Plenwick.AppImage"));
        QDir().mkpath(scratch.filePath(QStringLiteral("install")));
        QFile f(installed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old build");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Each call returns a separate configuration, but the cache and settings paths stay the same,
    // so a skipped version or an answered permission is found again by the next updater. Running
    // version 1.2.0 makes the published 1.3.0 an update. Only a singleFile target gets a path;
    // other kinds are left with an empty one.
    UpdaterConfig config(InstallTarget::Kind kind = InstallTarget::singleFile) {
        UpdaterConfig c;
        c.appName = QStringLiteral("Plenwick");
        c.runningVersion = QStringLiteral("1.2.0");
        c.feedURL = QUrl(QString::fromStdString(feedURL));
        c.publicKeys = {keys.publicKey()};
        c.target = {kind, kind == InstallTarget::singleFile ? installed : QString()};
        c.cacheBase = scratch.filePath(QStringLiteral("cache"));
        c.settingsFile = scratch.filePath(QStringLiteral("updates.ini"));
        c.openURL = [this](const QUrl& u) {
            opened << u.toString();
            return true;
        };
        c.relaunch = [this](const QString& p) {
            relaunched << p;
            return true;
        };
        // Counting instead of quitting keeps the test process alive after an installation, so the
        // results can still be checked.
        c.quit = [this] { ++quits; };
        return c;
    }

    // The hash travels as hex and the signature as Base64. The length becomes a double because
    // that is how JSON numbers are held here; whole numbers up to 2^53 stay exact, far above the
    // sizes used. Nothing is checked for consistency, so a test can pass in a spoiled download
    // record.
    QJsonObject item(const QString& version, const UpdateDownload& d) {
        return QJsonObject{
            {"version", version},
            {"description", "<ul><li>Faster</li></ul>"},
            {"downloadPage", "https://downloads.test/page"},
            {"download", QJsonObject{{"url", d.url.toString()},
                                     {"length", double(d.length)},
                                     {"sha256", QString::fromLatin1(d.sha256.toHex())},
                                     {"signature", QString::fromLatin1(d.signature.toBase64())}}},
        };
    }

    // Tests call this again to change what the next check reads from the same address.
    void publish(const QJsonArray& items) {
        transport->serve(feedURL, {200, QJsonDocument(QJsonObject{{"schema", 1}, {"items", items}}).toJson().toStdString()});
    }

    // An empty URL in the argument stands for "make a valid offer": length, hash and signature are
    // then computed from newBuild with the fixture's key. The served bytes are newBuild in either
    // case.
    void publishNewBuild(UpdateDownload d = {}) {
        if (d.url.isEmpty()) d = keys.downloadFor(QStringLiteral("1.3.0"), newBuild, QString::fromStdString(appURL));
        publish({item(QStringLiteral("1.3.0"), d)});
        transport->serve(appURL, {200, newBuild.toStdString()});
    }

    // The count covers the calls recorded so far, not just new ones. After one earlier "found",
    // waiting for the next therefore needs times = 2; with 1 it would return at once. Waiting runs
    // the event loop, which lets the updater make progress, and gives up after 5000 ms.
    bool waitFor(const QString& call, int times = 1) {
        return QTest::qWaitFor([&] { return driver.count(call) >= times; }, 5000);
    }

    // A file that cannot be opened gives an empty array, which matches neither the old nor the new
    // build, so a missing file fails the comparison as well.
    QByteArray installedBytes() const {
        QFile f(installed);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST_F(UpdaterTest, NoRequestAtLaunchAndPermissionOnTheSecondLaunch) {
    {
        // The inner scope ends the first launch before the second begins; what carries over is the
        // settings file. A delay of -1 means that no check is scheduled.
        SoftwareUpdater first(config(), transport, &driver);
        ASSERT_TRUE(first.start());
        // A short run of the event loop gives a request or question that was wrongly queued the
        // chance to appear before the counts are read.
        QTest::qWait(20);
        EXPECT_EQ(driver.count("permission"), 0);
        EXPECT_EQ(first.scheduledDelayMs(), -1);
    }
    SoftwareUpdater second(config(), transport, &driver);
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(waitFor("permission"));
    EXPECT_EQ(second.scheduledDelayMs(), -1);
    // Only the answer turns automatic checks on and schedules the first one, at least 600,000 ms
    // away, so saying yes sends nothing at that moment.
    driver.permissionReply(true);
    EXPECT_EQ(second.automaticChecks(), true);
    EXPECT_GE(second.scheduledDelayMs(), 10 * 60 * 1000);  // not at once
    EXPECT_EQ(transport->requests(), 0);

    // A later launch with checks allowed asks nothing and schedules one.
    SoftwareUpdater third(config(), transport, &driver);
    ASSERT_TRUE(third.start());
    QTest::qWait(20);
    // The count is still the 1 from the second launch: the stored answer is used and the question
    // is not put again.
    EXPECT_EQ(driver.count("permission"), 1);
    EXPECT_GT(third.scheduledDelayMs(), 0);
    EXPECT_EQ(transport->requests(), 0);

    UpdaterConfig noFeed = config();
    noFeed.feedURL.reset();
    QString error;
    // Without a feed address start() refuses and fills in the error text for the caller.
    EXPECT_FALSE(SoftwareUpdater(noFeed, transport, &driver).start(&error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(UpdaterTest, OffersNewerVersionsAndTheSkippedOneOnlyWhenAskedFor) {
    publishNewBuild();
    SoftwareUpdater updater(config(), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    EXPECT_EQ(driver.foundItem->version, "1.3.0");
    EXPECT_FALSE(driver.foundState->userInitiated);
    EXPECT_FALSE(driver.foundItem->informationOnly);
    driver.foundReply(UpdateReply::skip);
    // No wait stands between the reply and these checks: skipping has to dismiss, store the
    // version and end the session before the reply returns.
    EXPECT_EQ(driver.calls.last(), "dismiss");
    EXPECT_EQ(updater.skippedVersion(), "1.3.0");
    EXPECT_FALSE(updater.sessionInProgress());

    // The skipped version is not offered again in the background; a check
    // the user asks for shows it again, so that Skip can be taken back.
    updater.checkInBackground();
    // A background check that finds only the skipped version still ends with "dismiss". The first
    // one came from the skip above and the second from this silent check, so it also marks the
    // moment when "found" can safely be counted.
    ASSERT_TRUE(waitFor("dismiss", 2));
    EXPECT_EQ(driver.count("found"), 1);
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor("found", 2));
    EXPECT_EQ(driver.count("checking"), 1);
    EXPECT_EQ(driver.count("notFound"), 0);
    EXPECT_EQ(driver.foundItem->version, "1.3.0");
    EXPECT_TRUE(driver.foundState->userInitiated);
    driver.foundReply(UpdateReply::skip);
    EXPECT_EQ(updater.skippedVersion(), "1.3.0");
    updater.checkInBackground();
    // By now "dismiss" has come from the first skip, the silent check, the second skip and this
    // last silent check, which makes four. "found" stays at the two offers shown before.
    ASSERT_TRUE(waitFor("dismiss", 4));
    EXPECT_EQ(driver.count("found"), 2);

    // A later version is.
    const QByteArray later("1.4");
    // The three bytes are only hashed and signed, never fetched, since this offer is put off. That
    // the address still serves the older build therefore makes no difference.
    publish({item(QStringLiteral("1.4.0"), keys.downloadFor(QStringLiteral("1.4.0"), later, QString::fromStdString(appURL)))});
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor("found", 3));
    EXPECT_EQ(driver.foundItem->version, "1.4.0");
    EXPECT_TRUE(driver.foundState->userInitiated);
    // A second request while it shows brings it to the front instead.
    updater.checkForUpdates();
    // Read without waiting, because an open session is brought to the front inside the call itself
    // and no new check is started.
    EXPECT_EQ(driver.count("inFocus"), 1);
    driver.foundReply(UpdateReply::dismiss);
    EXPECT_EQ(updater.skippedVersion(), "1.3.0");  // "later" skips nothing
}

TEST_F(UpdaterTest, FeedErrorsAreShownOnlyForManualChecks) {
    transport->serve(feedURL, {200, "{ not json"});
    SoftwareUpdater updater(config(), transport, &driver);
    // The same unreadable feed is checked twice: in the background it ends in a bare "dismiss", on
    // request in an error with a message.
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("dismiss"));
    EXPECT_EQ(driver.count("error"), 0);
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(driver.lastError.message, "The update information could not be read.");
    // Acknowledging the error ends the session, so that the next request starts a new check
    // instead of meeting the old one.
    driver.acknowledgement();
    // Status 0 with the third field set stands for a server that gave no answer, which gets a
    // different message from an answer that cannot be read.
    transport->serve(feedURL, {0, "", true});
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor("error", 2));
    EXPECT_EQ(driver.lastError.message, "The update server could not be reached.");
}

TEST_F(UpdaterTest, DownloadVerifiedAndInstalledInPlace) {
    publishNewBuild();
    SoftwareUpdater updater(config(), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    driver.foundReply(UpdateReply::install);
    ASSERT_TRUE(waitFor("ready"));
    // Comparing the list from "download" to its end fixes the order and also shows that no other
    // call came in between. The progress calls are not in this list; their figures are kept in
    // expected and received.
    EXPECT_EQ(driver.calls.mid(driver.calls.indexOf("download")),
              QStringList({"download", "extracting", "ready"}));
    EXPECT_EQ(driver.expected, std::uint64_t(newBuild.size()));
    EXPECT_EQ(driver.received, std::uint64_t(newBuild.size()));
    EXPECT_EQ(installedBytes(), "old build");  // nothing replaced before the answer
    const QString cache = scratch.filePath(QStringLiteral("cache/updates"));
    // The masked bits must all be clear: the group may not read the update cache, and other users
    // may neither read nor enter it.
    EXPECT_EQ(QFile::permissions(cache) & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    driver.readyReply(UpdateReply::install);
    ASSERT_TRUE(waitFor("installed+relaunched"));
    EXPECT_EQ(installedBytes(), newBuild);
    // The new file has to be executable again, or the relaunch of an installed copy would fail.
    EXPECT_TRUE(QFile::permissions(installed) & QFile::ExeOwner);
    EXPECT_EQ(relaunched, QStringList{installed});
    EXPECT_EQ(quits, 1);
    // After installing, the cache holds no file and the install folder exactly one. Hidden files
    // are counted there too, so a temporary or backup copy left behind would make it two.
    EXPECT_TRUE(QDir(cache).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QDir(scratch.filePath(QStringLiteral("install"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(UpdaterTest, RefusesWrongLengthHashOrSignatureAndKeepsTheOldFile) {
    // Each spoil function alters either the download record that goes into the feed or the bytes
    // that are served, starting from a valid pair, so each row breaks one thing only.
    struct Case {
        const char* name;
        std::function<void(UpdateDownload&, QByteArray&)> spoil;
    };
    // The promised length is 50,000 bytes. The first two rows serve 50,001 and 49,999. The third
    // turns "new build" into "new!build" at index 3, which keeps the length and is left for the
    // hash to find. The last two leave the bytes alone: one signs the right message with a new
    // key, the other uses the right key on a message naming 1.2.9, because the version is part of
    // what is signed.
    const Case cases[] = {
        {"longer than promised", [](UpdateDownload&, QByteArray& served) { served += "x"; }},
        {"shorter than promised", [](UpdateDownload&, QByteArray& served) { served.chop(1); }},
        {"other bytes", [](UpdateDownload&, QByteArray& served) { served[3] = '!'; }},
        {"signed by another key",
         [](UpdateDownload& d, QByteArray&) { d.signature = test::TestKeyPair().sign(UpdateFeed::signedMessage("1.3.0", d.length, d.sha256)); }},
        {"signed for another version",
         [this](UpdateDownload& d, QByteArray&) { d.signature = keys.sign(UpdateFeed::signedMessage("1.2.9", d.length, d.sha256)); }},
    };
    for (const auto& c : cases) {
        // The driver serves all rows, so its calls are cleared to make each wait and count refer
        // to this row alone.
        driver.calls.clear();
        UpdateDownload d = keys.downloadFor(QStringLiteral("1.3.0"), newBuild, QString::fromStdString(appURL));
        QByteArray served = newBuild;
        c.spoil(d, served);
        // Publishing comes after spoil(), since both the feed and the served bytes must carry the
        // change.
        publish({item(QStringLiteral("1.3.0"), d)});
        transport->serve(appURL, {200, served.toStdString()});
        SoftwareUpdater updater(config(), transport, &driver);
        updater.checkInBackground();
        ASSERT_TRUE(waitFor("found")) << c.name;
        driver.foundReply(UpdateReply::install);
        ASSERT_TRUE(waitFor("error")) << c.name;
        EXPECT_EQ(driver.count("ready"), 0) << c.name;
        // All five causes lead to the same message, and the installed file is compared again after
        // each of them.
        EXPECT_EQ(driver.lastError.message,
                  "The downloaded update is not the one that was published, so it was not installed.")
            << c.name;
        EXPECT_EQ(installedBytes(), "old build") << c.name;
        driver.acknowledgement();
        EXPECT_EQ(driver.calls.last(), "dismiss");
    }
    EXPECT_TRUE(relaunched.isEmpty());
    EXPECT_EQ(quits, 0);
}

TEST_F(UpdaterTest, CancellingMidDownloadLeavesEverythingAsItWas) {
    publishNewBuild();
    // This replaces the answer set by publishNewBuild(). The last field makes the transport stop
    // partway through the body, so the cancel arrives during a download rather than before or
    // after it.
    transport->serve(appURL, {200, newBuild.toStdString(), false, true});
    SoftwareUpdater updater(config(), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    driver.foundReply(UpdateReply::install);
    // Both conditions are needed: the transport is holding, and the driver has already been told
    // of some data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return transport->holding.load() && driver.received > 0; }, 5000));
    driver.cancel();
    EXPECT_EQ(driver.calls.last(), "dismiss");
    EXPECT_FALSE(updater.sessionInProgress());
    // Leaves time for a late result of the cancelled download to arrive, so that the zero counts
    // below mean something.
    QTest::qWait(50);
    EXPECT_EQ(driver.count("extracting") + driver.count("error") + driver.count("ready"), 0);
    EXPECT_EQ(installedBytes(), "old build");
    driver.cancel();  // a second call does nothing
    EXPECT_EQ(driver.count("dismiss"), 1);
}

TEST_F(UpdaterTest, PackageManagedCopiesOnlyOpenTheDownloadPage) {
    publishNewBuild();
    // The offer is the same signed one that a singleFile copy installs; only the target kind turns
    // it into information. Install then opens the item's downloadPage instead of fetching the
    // file.
    SoftwareUpdater updater(config(InstallTarget::packageManaged), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    EXPECT_TRUE(driver.foundItem->informationOnly);
    driver.foundReply(UpdateReply::install);
    EXPECT_EQ(opened, QStringList{"https://downloads.test/page"});
    EXPECT_EQ(driver.calls.last(), "dismiss");
    EXPECT_EQ(transport->requests(), 1);  // the feed only, no download
    EXPECT_EQ(installedBytes(), "old build");
}

TEST_F(UpdaterTest, KeySetAtBuildTimeVerifiesASignedDownload) {
    // The release's build settings, as CMake writes them: a feed and two keys
    // while the signing key is rotated (the update is signed with the second).
    const test::TestKeyPair retiring;
    UpdateBuildSettings build;
    build.feedURL = QString::fromStdString(feedURL);
    // Keys are joined with a semicolon. The retiring key stands first, so the download passes only
    // if a failed match with one key leads on to the next.
    build.publicKeys = QString::fromLatin1(retiring.publicKey().toBase64() + ";" + keys.publicKey().toBase64());
    const UpdaterConfig built = defaultUpdaterConfig(build);
    EXPECT_EQ(built.feedURL, QUrl(QString::fromStdString(feedURL)));
    ASSERT_EQ(built.publicKeys.size(), 2u);
    // This test program is no self-updating release: nothing of it is replaced.
    EXPECT_NE(built.target.kind, InstallTarget::singleFile);

    // Only the feed and the keys are taken from the build settings. The target stays the scratch
    // file, because the one in built is not a singleFile and could not be replaced.
    UpdaterConfig c = config();
    c.feedURL = built.feedURL;
    c.publicKeys = built.publicKeys;
    publishNewBuild();
    SoftwareUpdater updater(c, transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    EXPECT_FALSE(driver.foundItem->informationOnly);
    driver.foundReply(UpdateReply::install);
    ASSERT_TRUE(waitFor("ready"));
    driver.readyReply(UpdateReply::install);
    ASSERT_TRUE(waitFor("installed+relaunched"));
    EXPECT_EQ(installedBytes(), newBuild);

    // A feed address that is not https is no feed.
    build.feedURL = QStringLiteral("http://updates.test/feed.json");
    EXPECT_FALSE(defaultUpdaterConfig(build).feedURL);
}

TEST_F(UpdaterTest, WithoutAKeyOffersAreInformationOnlyAndNothingIsDownloaded) {
    // None of the three texts may leave a usable key, and each has to lead to the same result: the
    // offer is shown, and Install opens the download page.
    for (const char* keyText : {"", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "c2hvcnQ="}) {
        driver.calls.clear();
        opened.clear();
        // A new transport starts its request count at zero, so the 1 expected below stands for
        // this round's feed request alone.
        transport = std::make_shared<FakeTransport>();
        publishNewBuild();
        UpdaterConfig c = config();
        c.publicKeys = parsePublicKeys(QString::fromLatin1(keyText));
        SoftwareUpdater updater(c, transport, &driver);
        updater.checkForUpdates();
        ASSERT_TRUE(waitFor("found")) << keyText;
        EXPECT_TRUE(driver.foundItem->informationOnly) << keyText;
        driver.foundReply(UpdateReply::install);
        EXPECT_EQ(opened, QStringList{"https://downloads.test/page"}) << keyText;
        EXPECT_EQ(driver.count("download"), 0) << keyText;
        EXPECT_EQ(driver.count("error"), 0) << keyText;
        EXPECT_EQ(transport->requests(), 1) << keyText;  // the feed only
        EXPECT_EQ(installedBytes(), "old build") << keyText;
    }
}

TEST_F(UpdaterTest, WithoutAFeedNothingIsAsked) {
    UpdaterConfig c = config();
    c.feedURL.reset();
    // Three launches on one settings file go past the second, where the permission question would
    // come if there were a feed. The manual check in each of them has to stay silent too.
    for (int launch = 1; launch <= 3; ++launch) {
        SoftwareUpdater updater(c, transport, &driver);
        EXPECT_FALSE(updater.start());
        updater.checkForUpdates();
        QTest::qWait(20);
    }
    EXPECT_TRUE(driver.calls.isEmpty()) << driver.calls.join(' ').toStdString();
    EXPECT_EQ(transport->requests(), 0);
}

// ---- the manual check

namespace {

// Adds the Updater layer, which first probes the feed and then shows an alert or hands over to the
// layer's own check. Its driver is a separate recorder, so the fixture's driver sees none of these
// calls.
class ManualCheckTest : public UpdaterTest {
protected:
    QStringList alerts;
    std::unique_ptr<Updater> makeUpdater(UpdateBanner& banner) {
        auto driverOwned = std::make_unique<RecordingDriver>();
        // The raw pointer is taken before ownership moves to the Updater. It stays valid only as
        // long as that Updater lives, and the next makeUpdater() call points it to the new
        // recorder.
        recorder = driverOwned.get();
        auto u = std::make_unique<Updater>(config(), transport, std::move(driverOwned), banner);
        // Replacing showAlert records title and message as one string, "title | message", and
        // keeps a message box from opening in the test.
        u->showAlert = [this](const QString& title, const QString& message) { alerts << title + " | " + message; };
        return u;
    }
    RecordingDriver* recorder = nullptr;
};

}  // namespace

TEST_F(ManualCheckTest, StatusTable) {
    publishNewBuild();
    struct Case {
        long status;
        bool unreachable;
        const char* expected;  // an alert's title, or "check" for the layer's own check
    };
    // 405 and 501 say that the server does not take the probe's HEAD method, not that the feed is
    // missing, so the real check goes ahead as after 200. 404 and 410 mean that no feed is
    // published, which the user reads as being up to date. The remaining rows count as failures.
    const Case cases[] = {
        {200, false, "check"},
        {204, false, "check"},
        {405, false, "check"},
        {501, false, "check"},
        {404, false, "You’re up to date"},
        {410, false, "You’re up to date"},
        {403, false, "Couldn’t check for updates"},
        {500, false, "Couldn’t check for updates"},
        {0, true, "Couldn’t check for updates"},
    };
    for (const auto& c : cases) {
        LauncherBadge badge(false);
        UpdateBanner banner(&badge);
        auto updater = makeUpdater(banner);
        alerts.clear();
        transport->serve(feedURL, {c.status, "", c.unreachable});
        // The spy is connected before the check starts, so the signal cannot be missed.
        QSignalSpy done(updater.get(), &Updater::probeFinished);
        updater->checkForUpdates();
        EXPECT_TRUE(updater->isChecking());
        ASSERT_TRUE(done.wait(5000)) << c.status;
        EXPECT_FALSE(updater->isChecking());
        if (QString::fromUtf8(c.expected) == "check") {
            EXPECT_TRUE(alerts.isEmpty()) << c.status;
            // The layer's own check may begin only after the probe has reported, so its call is
            // waited for; for the other rows an alert must already be there.
            EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->count("checking") == 1; }, 5000)) << c.status;
        } else {
            ASSERT_EQ(alerts.size(), 1) << c.status;
            EXPECT_TRUE(alerts[0].startsWith(QString::fromUtf8(c.expected))) << alerts[0].toStdString();
            EXPECT_EQ(recorder->count("checking"), 0);
        }
    }
}

// The answers say the application checks on its own only while automatic
// checks are on; off, or never answered, they say nothing of it.
TEST_F(ManualCheckTest, OnItsOwnOnlyWithAutomaticChecks) {
    const QString upToDate = "You’re up to date | Plenwick 1.2.0 is the newest version.";
    const QString failed = "Couldn’t check for updates | Check your internet connection and try again.";
    // Three stored states are tried: no answer, off and on. Each is combined with a 404 and a 500,
    // which makes six alerts.
    for (const std::optional<bool> automatic : {std::optional<bool>{}, std::optional<bool>{false}, std::optional<bool>{true}}) {
        {
            // The braces destroy the QSettings object before an updater is made, which writes the
            // value to the file the updater reads. Removing the key first brings back the
            // unanswered state.
            QSettings s(config().settingsFile, QSettings::IniFormat);
            s.remove(QStringLiteral("automaticChecks"));
            if (automatic) s.setValue(QStringLiteral("automaticChecks"), *automatic);
        }
        const bool on = automatic.value_or(false);
        for (long status : {404L, 500L}) {
            LauncherBadge badge(false);
            UpdateBanner banner(&badge);
            auto updater = makeUpdater(banner);
            alerts.clear();
            transport->serve(feedURL, {status, ""});
            QSignalSpy done(updater.get(), &Updater::probeFinished);
            updater->checkForUpdates();
            ASSERT_TRUE(done.wait(5000));
            ASSERT_EQ(alerts.size(), 1);
            const QString base = status == 404 ? upToDate : failed;
            const QString more = status == 404 ? " Plenwick checks for updates on its own and will let you know when "
                                                 "there’s a new one."
                                               : " Plenwick also checks on its own about once a day.";
            // For example, 404 with checks on gives the up-to-date text plus its extra sentence,
            // while 500 with no stored answer gives the failure text alone.
            EXPECT_EQ(alerts[0], on ? base + more : base) << status << " " << automatic.has_value();
        }
    }
}

TEST_F(ManualCheckTest, MessagesOneRequestAtATimeAndNoFeed) {
    QSettings(config().settingsFile, QSettings::IniFormat).setValue(QStringLiteral("automaticChecks"), true);
    transport->serve(feedURL, {404, ""});
    LauncherBadge badge(false);
        UpdateBanner banner(&badge);
    auto updater = makeUpdater(banner);
    QSignalSpy done(updater.get(), &Updater::probeFinished);
    updater->checkForUpdates();
    updater->checkForUpdates();  // while the first waits: nothing
    ASSERT_TRUE(done.wait(5000));
    // A second probe or alert would get the time to show itself here before both are counted.
    QTest::qWait(30);
    EXPECT_EQ(transport->requests("HEAD"), 1);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0], "You’re up to date | Plenwick 1.2.0 is the newest version. Plenwick checks for updates on its "
                         "own and will let you know when there’s a new one.");
    // The alert's title stands in the box, not only in its title bar.
    const auto box = updater->makeAlert(QStringLiteral("You’re up to date"), QStringLiteral("The message."));
    EXPECT_EQ(box->text(), "You’re up to date");
    EXPECT_EQ(box->informativeText(), "The message.");

    UpdaterConfig noFeed = config();
    noFeed.feedURL.reset();
    noFeed.appName.clear();
    auto owned = std::make_unique<RecordingDriver>();
    RecordingDriver* rec = owned.get();
    Updater bare(noFeed, transport, std::move(owned), banner);
    // An empty application name is replaced by a general wording, so that alert texts still read
    // as sentences.
    EXPECT_EQ(bare.appName(), "This app");
    bare.checkForUpdates();  // no feed: straight to the layer, no request
    EXPECT_FALSE(bare.isChecking());
    // The one HEAD request is the probe from the first part of this test; the updater without a
    // feed shares the transport and has added none.
    EXPECT_EQ(transport->requests("HEAD"), 1);
    EXPECT_EQ(rec->count("checking"), 0);  // the layer has no feed to check either
}

// The update layer and the manual check against HTTPS servers on loopback,
// through the libcurl transport, with a CA, a server certificate and an
// Ed25519 key pair all made at run time.
#include "TestTls.h"
#include "quorvane/CurlTransport.h"
#include "support/RecordingDriver.h"
#include "support/TestKeys.h"
#include "tollbrook/SoftwareUpdate.h"
#include "tollbrook/UpdateBannerController.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

using namespace tollbrook;
using tollbrook::test::RecordingDriver;

namespace {

struct Reply {
    int status = 200;
    std::string body;
    bool stall = false;  // sends half the body, then waits until the client goes
    std::string redirect = {};  // when set: a redirect to this URL
};

class LoopbackUpdates : public ::testing::Test {
protected:
    static inline testtls::Authority ca = testtls::Authority::make("Tollbrook test CA");
    testtls::Identity identity = ca.issue({"localhost"}, {"127.0.0.1"});
    testtls::LoopbackServer server{identity};
    std::mutex mutex;
    std::map<std::string, Reply> replies;
    std::atomic<int> heads{0};
    std::atomic<bool> closing{false};
    std::shared_ptr<quorvane::HttpsTransport> transport =
        quorvane::makeCurlTransport({.extraCaPem = ca.pem()});

    QTemporaryDir scratch;
    RecordingDriver driver;
    test::TestKeyPair keys;
    QString installed;
    QStringList relaunched;
    const QByteArray newBuild = QByteArray("new build over https ").repeated(20000);

    std::string origin;  // "https://host:port" of the server the feed is on
    std::atomic<int> requests{0};

    void answer(const httplib::Request& req, httplib::Response& res) {
        ++requests;
        if (req.method == "HEAD") ++heads;
        Reply r;
        {
            std::lock_guard lock(mutex);
            auto it = replies.find(req.path);
            if (it == replies.end()) r.status = 404;
            else r = it->second;
        }
        if (!r.redirect.empty()) {
            res.set_redirect(r.redirect, 302);
            return;
        }
        res.status = r.status;
        if (!r.stall) {
            res.set_content(r.body, "application/octet-stream");
            return;
        }
        const std::string body = r.body;
        res.set_content_provider(body.size(), "application/octet-stream",
                                 [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) return sink.write(body.data(), body.size() / 2);
                                     // Hold the rest back until the client hangs up or the test ends.
                                     while (!closing && sink.is_writable())
                                         std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                     return false;
                                 });
    }

    void SetUp() override {
        server.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        server.start();
        origin = "https://localhost:" + std::to_string(server.port());

        installed = scratch.filePath(QStringLiteral("install/Plenwick.AppImage"));
        QDir().mkpath(scratch.filePath(QStringLiteral("install")));
        QFile f(installed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old build");
    }

    void TearDown() override {
        closing = true;
        server.stop();
    }

    std::string url(const std::string& path) const { return origin + path; }

    void serve(const std::string& path, Reply reply) {
        std::lock_guard lock(mutex);
        replies[path] = std::move(reply);
    }

    UpdaterConfig config() {
        UpdaterConfig c;
        c.appName = QStringLiteral("Plenwick");
        c.runningVersion = QStringLiteral("1.2.0");
        c.feedURL = QUrl(QString::fromStdString(url("/feed.json")));
        c.publicKeys = {keys.publicKey()};
        c.target = {InstallTarget::singleFile, installed};
        c.cacheBase = scratch.filePath(QStringLiteral("cache"));
        c.settingsFile = scratch.filePath(QStringLiteral("updates.ini"));
        c.openURL = [](const QUrl&) { return true; };
        c.relaunch = [this](const QString& p) {
            relaunched << p;
            return true;
        };
        c.quit = [] {};
        return c;
    }

    // Publishes version 1.3.0 whose download record is `d`, serving `served` for it.
    void publish(const UpdateDownload& d, const QByteArray& served, bool stall = false) {
        const QJsonObject item{
            {"version", "1.3.0"},
            {"description", "<p>Faster.</p>"},
            {"download", QJsonObject{{"url", d.url.toString()},
                                     {"length", double(d.length)},
                                     {"sha256", QString::fromLatin1(d.sha256.toHex())},
                                     {"signature", QString::fromLatin1(d.signature.toBase64())}}},
        };
        serve("/feed.json", {200, QJsonDocument(QJsonObject{{"schema", 1}, {"items", QJsonArray{item}}}).toJson().toStdString()});
        serve("/Plenwick.AppImage", {200, served.toStdString(), stall});
    }

    UpdateDownload goodDownload() {
        return keys.downloadFor(QStringLiteral("1.3.0"), newBuild, QString::fromStdString(url("/Plenwick.AppImage")));
    }

    bool waitFor(const QString& call, int times = 1) {
        return QTest::qWaitFor([&] { return driver.count(call) >= times; }, 10000);
    }

    QByteArray installedBytes() const {
        QFile f(installed);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

// The skipped version is not offered again in the background; Check for
// Updates… offers it again, so that Skip can be taken back.
TEST_F(LoopbackUpdates, OffersTheNewerVersionAndTheSkippedOneOnlyWhenAskedFor) {
    publish(goodDownload(), newBuild);
    SoftwareUpdater updater(config(), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    EXPECT_EQ(driver.foundItem->version, "1.3.0");
    EXPECT_EQ(driver.foundItem->description, "<p>Faster.</p>");
    driver.foundReply(UpdateReply::skip);

    const int dismissed = driver.count("dismiss");
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("dismiss", dismissed + 1));
    EXPECT_EQ(driver.count("found"), 1);

    updater.checkForUpdates();
    ASSERT_TRUE(waitFor("found", 2));
    EXPECT_EQ(driver.foundItem->version, "1.3.0");
    EXPECT_TRUE(driver.foundState->userInitiated);
    EXPECT_EQ(driver.count("notFound"), 0);
}

TEST_F(LoopbackUpdates, DownloadsVerifiesAndInstalls) {
    publish(goodDownload(), newBuild);
    SoftwareUpdater updater(config(), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    driver.foundReply(UpdateReply::install);
    ASSERT_TRUE(waitFor("ready"));
    EXPECT_EQ(driver.received, std::uint64_t(newBuild.size()));
    EXPECT_EQ(installedBytes(), "old build");
    driver.readyReply(UpdateReply::install);
    ASSERT_TRUE(waitFor("installed+relaunched"));
    EXPECT_EQ(installedBytes(), newBuild);
    EXPECT_EQ(relaunched, QStringList{installed});
}

// A feed on an IPv6 address downloads from it too: the download's host is
// written "::1" by the feed's URL and "[::1]" by the transport.
TEST_F(LoopbackUpdates, DownloadsFromAFeedOnAnIPv6Address) {
    testtls::LoopbackServer v6{ca.issue({}, {"::1"})};
    v6.http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    v6.start("::1");
    origin = "https://[::1]:" + std::to_string(v6.port());
    publish(goodDownload(), newBuild);
    SoftwareUpdater updater(config(), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    const int feedRequests = requests;
    driver.foundReply(UpdateReply::install);
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.count("ready") + driver.count("error") > 0; }, 10000));
    ASSERT_EQ(driver.count("error"), 0) << driver.lastError.message.toStdString();
    EXPECT_EQ(requests, feedRequests + 1);
    EXPECT_EQ(driver.received, std::uint64_t(newBuild.size()));
    driver.readyReply(UpdateReply::install);
    ASSERT_TRUE(waitFor("installed+relaunched"));
    EXPECT_EQ(installedBytes(), newBuild);
    closing = true;
    v6.stop();
}

// A download sent on to a host the update may not come from stops before
// that host sees a request, and the message says why.
TEST_F(LoopbackUpdates, ARedirectToAnotherHostIsRefusedAndSaysSo) {
    testtls::LoopbackServer elsewhere{identity};
    std::atomic<int> reached{0};
    elsewhere.http().Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content(newBuild.toStdString(), "application/octet-stream");
    });
    elsewhere.start();
    publish(goodDownload(), newBuild);
    Reply moved;
    moved.redirect = "https://127.0.0.1:" + std::to_string(elsewhere.port()) + "/Plenwick.AppImage";
    serve("/Plenwick.AppImage", moved);
    SoftwareUpdater updater(config(), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    driver.foundReply(UpdateReply::install);
    ASSERT_TRUE(waitFor("error"));
    EXPECT_EQ(driver.lastError.message, "The download was refused: it comes from a server updates may not come from.");
    EXPECT_EQ(reached, 0);
    EXPECT_EQ(installedBytes(), "old build");
    elsewhere.stop();
}

TEST_F(LoopbackUpdates, RefusesWrongLengthHashOrSignature) {
    struct Case {
        const char* name;
        std::function<void(UpdateDownload&, QByteArray&)> spoil;
    };
    const Case cases[] = {
        {"longer", [](UpdateDownload&, QByteArray& served) { served += "tail"; }},
        {"shorter", [](UpdateDownload&, QByteArray& served) { served.chop(10); }},
        {"other bytes", [](UpdateDownload&, QByteArray& served) { served[100] = '#'; }},
        {"other key",
         [](UpdateDownload& d, QByteArray&) {
             d.signature = test::TestKeyPair().sign(UpdateFeed::signedMessage("1.3.0", d.length, d.sha256));
         }},
    };
    for (const auto& c : cases) {
        driver.calls.clear();
        UpdateDownload d = goodDownload();
        QByteArray served = newBuild;
        c.spoil(d, served);
        publish(d, served);
        SoftwareUpdater updater(config(), transport, &driver);
        updater.checkInBackground();
        ASSERT_TRUE(waitFor("found")) << c.name;
        driver.foundReply(UpdateReply::install);
        ASSERT_TRUE(waitFor("error")) << c.name;
        EXPECT_EQ(driver.count("ready"), 0) << c.name;
        EXPECT_EQ(installedBytes(), "old build") << c.name;
        driver.acknowledgement();
    }
    EXPECT_TRUE(relaunched.isEmpty());
}

TEST_F(LoopbackUpdates, CancelsMidDownload) {
    publish(goodDownload(), newBuild, /*stall=*/true);
    SoftwareUpdater updater(config(), transport, &driver);
    updater.checkInBackground();
    ASSERT_TRUE(waitFor("found"));
    driver.foundReply(UpdateReply::install);
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.received > 0; }, 10000));
    EXPECT_LT(driver.received, std::uint64_t(newBuild.size()));
    driver.cancel();
    EXPECT_EQ(driver.calls.last(), "dismiss");
    QTest::qWait(100);
    EXPECT_EQ(driver.count("error") + driver.count("ready") + driver.count("extracting"), 0);
    EXPECT_EQ(installedBytes(), "old build");
    EXPECT_FALSE(updater.sessionInProgress());
}

TEST_F(LoopbackUpdates, ManualCheckStatusTable) {
    struct Case {
        int status;
        const char* alert;  // nullptr: the layer's own check runs
    };
    const Case cases[] = {
        {200, nullptr},
        {405, nullptr},
        {501, nullptr},
        {404, "You’re up to date"},
        {410, "You’re up to date"},
        {403, "Couldn’t check for updates"},
        {500, "Couldn’t check for updates"},
    };
    LauncherBadge badge(false);
    UpdateBanner banner(&badge);
    for (const auto& c : cases) {
        serve("/feed.json", {c.status, ""});
        auto owned = std::make_unique<RecordingDriver>();
        RecordingDriver* rec = owned.get();
        Updater updater(config(), transport, std::move(owned), banner);
        QStringList alerts;
        updater.showAlert = [&](const QString& title, const QString&) { alerts << title; };
        QSignalSpy done(&updater, &Updater::probeFinished);
        const int headsBefore = heads;
        updater.checkForUpdates();
        updater.checkForUpdates();  // one request at a time
        ASSERT_TRUE(done.wait(10000)) << c.status;
        EXPECT_EQ(heads - headsBefore, 1) << c.status;
        if (c.alert) {
            EXPECT_EQ(alerts, QStringList{QString::fromUtf8(c.alert)}) << c.status;
            EXPECT_EQ(rec->count("checking"), 0);
        } else {
            EXPECT_TRUE(alerts.isEmpty()) << c.status;
            EXPECT_EQ(rec->count("checking"), 1) << c.status;
        }
    }
    // Nobody listening: failed.
    UpdaterConfig gone = config();
    gone.feedURL = QUrl(QStringLiteral("https://localhost:1/feed.json"));
    Updater updater(gone, transport, std::make_unique<RecordingDriver>(), banner);
    QStringList alerts;
    updater.showAlert = [&](const QString& title, const QString&) { alerts << title; };
    QSignalSpy done(&updater, &Updater::probeFinished);
    updater.checkForUpdates();
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(alerts, QStringList{"Couldn’t check for updates"});
}

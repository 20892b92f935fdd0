// A self-updating release as the README publishes it, built with the test
// suite's feed and key (modules/Tollbrook/CMakeLists.txt): from the settings
// built in, through the configuration the application makes of them, to
// its own file replaced by a verified download.
#include "support/FakeTransport.h"
#include "support/RecordingDriver.h"
#include "support/TestKeys.h"
#include "tollbrook/SoftwareUpdate.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tollbrook;

namespace {

TEST(SelfUpdatingRelease, ReplacesItsOwnFileWithAVerifiedUpdateFromItsBuiltInFeed) {
    const UpdateBuildSettings built = builtInUpdateSettings();
    EXPECT_TRUE(built.selfUpdating);
    EXPECT_EQ(built.feedURL, QStringLiteral("https://updates.test/feed.json"));
    EXPECT_TRUE(hasBuiltInFeed());

    // Started as an AppImage: the image is the one file it may replace.
    QTemporaryDir scratch;
    const QString image = scratch.filePath(QStringLiteral("Plenwick.AppImage"));
    {
        QFile f(image);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old build");
    }
    QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("APPIMAGE", QFile::encodeName(image));
    qputenv("APPDIR", QFile::encodeName(QCoreApplication::applicationDirPath()));
    UpdaterConfig c = defaultUpdaterConfig();  // the settings built in
    qunsetenv("APPIMAGE");
    qunsetenv("APPDIR");
    ASSERT_TRUE(c.feedURL);
    ASSERT_EQ(c.publicKeys.size(), 1u);
    EXPECT_EQ(c.target.kind, InstallTarget::singleFile);
    EXPECT_EQ(c.target.path, image);

    QStringList relaunched;
    c.cacheBase = scratch.filePath(QStringLiteral("cache"));
    c.settingsFile = scratch.filePath(QStringLiteral("updates.ini"));
    c.openURL = [](const QUrl&) { return true; };
    c.relaunch = [&relaunched](const QString& program) {
        relaunched << program;
        return true;
    };
    c.quit = [] {};

    // The feed at the built-in address offers a build signed with the key built in.
    const QByteArray newBuild = QByteArray("new build ").repeated(3000);
    const QString url = QStringLiteral("https://downloads.test/Plenwick-1.3.0.AppImage");
    const UpdateDownload d = test::TestKeyPair::releaseTestKey().downloadFor(QStringLiteral("1.3.0"), newBuild, url);
    const QJsonObject item{
        {"version", "1.3.0"},
        {"downloadPage", "https://downloads.test/page"},
        {"download", QJsonObject{{"url", url},
                                 {"length", double(d.length)},
                                 {"sha256", QString::fromLatin1(d.sha256.toHex())},
                                 {"signature", QString::fromLatin1(d.signature.toBase64())}}},
    };
    auto transport = std::make_shared<test::FakeTransport>();
    transport->serve(built.feedURL.toStdString(),
                     {200, QJsonDocument(QJsonObject{{"schema", 1}, {"items", QJsonArray{item}}}).toJson().toStdString()});
    transport->serve(url.toStdString(), {200, newBuild.toStdString()});

    test::RecordingDriver driver;
    const auto waitFor = [&driver](const QString& call) {
        return QTest::qWaitFor([&] { return driver.count(call) >= 1; }, 5000);
    };
    SoftwareUpdater updater(c, transport, &driver);
    updater.checkForUpdates();
    ASSERT_TRUE(waitFor(QStringLiteral("found")));
    EXPECT_FALSE(driver.foundItem->informationOnly);
    driver.foundReply(UpdateReply::install);
    ASSERT_TRUE(waitFor(QStringLiteral("ready")));
    driver.readyReply(UpdateReply::install);
    ASSERT_TRUE(waitFor(QStringLiteral("installed+relaunched")));
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), newBuild);
    EXPECT_EQ(relaunched, QStringList{image});
}

}  // namespace

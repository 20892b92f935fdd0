#include "support/TestKeys.h"
#include "tollbrook/UpdateFeed.h"
#include "tollbrook/UpdateVerify.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tollbrook;

namespace {

QJsonObject validItem() {
    return QJsonObject{
        {"version", "1.3.0"},
        {"displayVersion", "1.3"},
        {"description", "<p>New</p>"},
        {"descriptionFormat", "html"},
        {"releaseNotesURL", "https://example.org/notes"},
        {"download", QJsonObject{{"url", "https://example.org/app"},
                                 {"length", 1234},
                                 {"sha256", QString(64, QLatin1Char('a'))},
                                 {"signature", QString::fromLatin1(QByteArray(64, 'x').toBase64())}}},
    };
}

QByteArray feedWith(const QJsonArray& items, int schema = 1) {
    return QJsonDocument(QJsonObject{{"schema", schema}, {"items", items}}).toJson();
}

const std::vector<UpdateItem>* itemsOf(const std::variant<std::vector<UpdateItem>, UpdateFeedError>& r) {
    return std::get_if<std::vector<UpdateItem>>(&r);
}

}  // namespace

TEST(UpdateFeed, ReadsAValidItem) {
    const auto r = UpdateFeed::parse(feedWith({validItem()}));
    ASSERT_TRUE(itemsOf(r)) << std::get<UpdateFeedError>(r).reason.toStdString();
    const UpdateItem& it = itemsOf(r)->at(0);
    EXPECT_EQ(it.version, "1.3.0");
    EXPECT_EQ(it.displayVersion, "1.3");
    EXPECT_FALSE(it.critical);
    EXPECT_EQ(it.releaseNotesURL, QUrl("https://example.org/notes"));
    ASSERT_TRUE(it.download);
    EXPECT_EQ(it.download->length, 1234);
    EXPECT_EQ(it.download->sha256, QByteArray(32, char(0xaa)));
    EXPECT_EQ(it.download->signature.size(), 64);
    // An information-only item needs no download; an empty feed is valid.
    EXPECT_TRUE(itemsOf(UpdateFeed::parse(feedWith({QJsonObject{{"version", "2"}, {"informationOnly", true}}}))));
    EXPECT_TRUE(itemsOf(UpdateFeed::parse(feedWith({}))));
}

TEST(UpdateFeed, RefusesHostileOrMalformedDocuments) {
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
    };
    auto setDownload = [](const char* key, QJsonValue v) {
        return [key, v](QJsonObject& o) {
            QJsonObject d = o["download"].toObject();
            d[key] = v;
            o["download"] = d;
        };
    };
    const Case cases[] = {
        {"no version", [](QJsonObject& o) { o.remove("version"); }},
        {"version a number", [](QJsonObject& o) { o["version"] = 13; }},
        {"version with spaces", [](QJsonObject& o) { o["version"] = "1 3"; }},
        {"version too long", [](QJsonObject& o) { o["version"] = QString(65, QLatin1Char('1')); }},
        {"critical a string", [](QJsonObject& o) { o["critical"] = "yes"; }},
        {"notes over http", [](QJsonObject& o) { o["releaseNotesURL"] = "http://example.org/notes"; }},
        {"notes a javascript link", [](QJsonObject& o) { o["releaseNotesURL"] = "javascript:alert(1)"; }},
        {"no download", [](QJsonObject& o) { o.remove("download"); }},
        {"download a string", [](QJsonObject& o) { o["download"] = "https://example.org/app"; }},
        {"download over http", setDownload("url", "http://example.org/app")},
        {"length zero", setDownload("length", 0)},
        {"length fractional", setDownload("length", 12.5)},
        {"length huge", setDownload("length", 1e300)},
        {"length a string", setDownload("length", "12")},
        {"short hash", setDownload("sha256", QString(63, QLatin1Char('a')))},
        {"hash not hex", setDownload("sha256", QString(64, QLatin1Char('g')))},
        {"signature too short", setDownload("signature", QString::fromLatin1(QByteArray(63, 'x').toBase64()))},
        {"signature not base64", setDownload("signature", QString(88, QLatin1Char('*')))},
        {"description too long", [](QJsonObject& o) { o["description"] = QString(65537, QLatin1Char('x')); }},
    };
    for (const auto& c : cases) {
        QJsonObject item = validItem();
        c.spoil(item);
        EXPECT_FALSE(itemsOf(UpdateFeed::parse(feedWith({item})))) << c.name;
    }
    EXPECT_FALSE(itemsOf(UpdateFeed::parse(feedWith({validItem()}, 2))));
    EXPECT_FALSE(itemsOf(UpdateFeed::parse("not json")));
    EXPECT_FALSE(itemsOf(UpdateFeed::parse("[1,2]")));
    EXPECT_FALSE(itemsOf(UpdateFeed::parse(R"({"schema":1,"items":{}})")));
    QJsonArray many;
    for (int i = 0; i <= UpdateFeed::maxItems; ++i) many.append(validItem());
    EXPECT_FALSE(itemsOf(UpdateFeed::parse(feedWith(many))));
    QByteArray big = feedWith({validItem()});
    big.append(QByteArray(UpdateFeed::maxBytes, ' '));
    EXPECT_FALSE(itemsOf(UpdateFeed::parse(big)));
}

TEST(UpdateFeed, NewestOfferAgainstRunningAndSkippedVersions) {
    auto item = [](const char* v) {
        UpdateItem it;
        it.version = QString::fromLatin1(v);
        return it;
    };
    const std::vector<UpdateItem> items{item("1.2"), item("1.10"), item("1.9"), item("1.10.0-beta.1")};
    struct Case {
        const char* running;
        const char* skipped;
        const char* expected;  // nullptr: nothing offered
    };
    const Case cases[] = {
        {"1.0", "", "1.10"},
        {"1.10", "", nullptr},
        {"1.10.0", "", nullptr},
        {"1.9", "1.10", nullptr},   // the skipped version is not offered again
        {"1.0", "1.9", "1.10"},     // a later version still is
        {"1.10.0-alpha", "", "1.10"},
    };
    for (const auto& c : cases) {
        const auto offer = UpdateFeed::newestOffer(items, QString::fromLatin1(c.running), QString::fromLatin1(c.skipped));
        if (c.expected) {
            ASSERT_TRUE(offer) << c.running;
            EXPECT_EQ(offer->version, QString::fromLatin1(c.expected));
        } else {
            EXPECT_FALSE(offer) << c.running << " " << c.skipped;
        }
    }
}

TEST(UpdateVerify, LengthHashAndSignature) {
    const test::TestKeyPair keys;
    const test::TestKeyPair other;
    const QByteArray bytes("the new application");
    const UpdateDownload good = keys.downloadFor(QStringLiteral("1.3.0"), bytes, QStringLiteral("https://x/app"));
    EXPECT_EQ(checkDownload(QStringLiteral("1.3.0"), good, bytes, keys.publicKey()), std::nullopt);

    QByteArray tampered = bytes;
    tampered[0] = 'T';
    EXPECT_EQ(checkDownload(QStringLiteral("1.3.0"), good, tampered, keys.publicKey()), DownloadProblem::hash);
    EXPECT_EQ(checkDownload(QStringLiteral("1.3.0"), good, bytes + "x", keys.publicKey()), DownloadProblem::length);
    EXPECT_EQ(checkDownload(QStringLiteral("1.3.0"), good, bytes, other.publicKey()), DownloadProblem::signature);
    // The signature binds the version: the same file signed for another version is refused.
    EXPECT_EQ(checkDownload(QStringLiteral("1.4.0"), good, bytes, keys.publicKey()), DownloadProblem::signature);
    // A hash recomputed for other bytes fails on the signature.
    UpdateDownload forged = good;
    forged.sha256 = sha256(tampered);
    EXPECT_EQ(checkDownload(QStringLiteral("1.3.0"), forged, tampered, keys.publicKey()), DownloadProblem::signature);
    // The built-in placeholder key verifies nothing.
    EXPECT_EQ(builtInUpdatePublicKey(), QByteArray(32, '\0'));
    EXPECT_EQ(checkDownload(QStringLiteral("1.3.0"), good, bytes, builtInUpdatePublicKey()), DownloadProblem::signature);
    EXPECT_FALSE(verifyEd25519(QByteArray(31, 'k'), "m", good.signature));
}

TEST(UpdateVerify, InstallTargetKinds) {
    struct Case {
        const char* appImage;
        const char* exe;
        InstallTarget::Kind kind;
        const char* path;
    };
    const Case cases[] = {
        {"/home/ann/Apps/Plenwick.AppImage", "/tmp/.mount_x/usr/bin/plenwick", InstallTarget::singleFile,
         "/home/ann/Apps/Plenwick.AppImage"},
        {"", "/home/ann/.local/bin/plenwick", InstallTarget::singleFile, "/home/ann/.local/bin/plenwick"},
        {"", "/usr/bin/plenwick", InstallTarget::packageManaged, ""},
        {"", "/opt/plenwick/plenwick", InstallTarget::packageManaged, ""},
        {"relative.AppImage", "/usr/bin/plenwick", InstallTarget::packageManaged, ""},
        {"", "/home/ann/.localx/bin/plenwick", InstallTarget::packageManaged, ""},
    };
    for (const auto& c : cases) {
        const auto t = detectInstallTarget(QString::fromLatin1(c.appImage), QString::fromLatin1(c.exe),
                                           QStringLiteral("/home/ann"));
        EXPECT_EQ(t.kind, c.kind) << c.exe;
        EXPECT_EQ(t.path, QString::fromLatin1(c.path)) << c.exe;
    }
}

TEST(UpdateVerify, ReplaceKeepsModeAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Plenwick.AppImage"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ::chmod(QFile::encodeName(target).constData(), 0750);
    EXPECT_EQ(replaceFileAtomically(target, "new contents"), QString());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new contents");
    struct stat st {};
    ::stat(QFile::encodeName(target).constData(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A folder we cannot write in fails and leaves the target alone.
    EXPECT_NE(replaceFileAtomically(QStringLiteral("/proc/plenwick-update-test"), "x"), QString());

    const QString cache = privateCacheFolder(dir.path());
    ASSERT_FALSE(cache.isEmpty());
    ::stat(QFile::encodeName(cache).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

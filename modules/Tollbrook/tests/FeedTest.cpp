/*
 * Follows an update from the bytes of a feed to the replaced file: the document is parsed into
 * items, the newest suitable one is picked, the downloaded bytes are checked for length, hash and
 * signature, the kind of installation is worked out, and the file is swapped. The refusal tests
 * start from something valid and spoil one thing at a time, so a failure points at its cause.
 * Tests that need keys or files make their own, so they can run in any order. Some lean on the
 * system they run on: openssl, the signing script, the package manager and /proc.
 */
#include "support/TestKeys.h"
#include "tollbrook/UpdateFeed.h"
#include "tollbrook/UpdateVerify.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tollbrook;

namespace {

// The baseline that the refusal cases spoil. Hash and signature have the right form only: 64 hex
// digits, and 64 bytes in base64. They belong to no real file, which is enough here because the
// parser checks form and leaves the content to checkDownload().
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

// The schema number can be changed to show that an otherwise valid document with another number is
// refused.
QByteArray feedWith(const QJsonArray& items, int schema = 1) {
    return QJsonDocument(QJsonObject{{"schema", schema}, {"items", items}}).toJson();
}

// Points into the result and copies nothing, so it is good only as long as the result lives. The
// calls that pass a temporary just test the pointer for null within the same expression.
const std::vector<UpdateItem>* itemsOf(const base::Result<std::vector<UpdateItem>, UpdateFeedError>& r) {
    return r ? &*r : nullptr;
}

// The problem checkDownload() found, or none.
std::optional<DownloadProblem> problemOf(const base::Result<void, DownloadProblem>& checked) {
    if (checked) return std::nullopt;
    return checked.error();
}

}  // namespace

TEST(UpdateFeed, ReadsAValidItem) {
    const auto r = UpdateFeed::parse(feedWith({validItem()}));
    // The message after << is evaluated only when the check fails, so error() is not asked of a
    // successful result.
    ASSERT_TRUE(itemsOf(r)) << r.error().reason.toStdString();
    const UpdateItem& it = itemsOf(r)->at(0);
    EXPECT_EQ(it.version, "1.3.0");
    EXPECT_EQ(it.displayVersion, "1.3");
    // The item does not mention "critical"; left out, it means false.
    EXPECT_FALSE(it.critical);
    EXPECT_EQ(it.releaseNotesURL, QUrl("https://example.org/notes"));
    ASSERT_TRUE(it.download);
    EXPECT_EQ(it.download->length, 1234);
    // The feed holds the hash as hex, the item as bytes: 64 digits "a" become 32 bytes of 0xaa.
    EXPECT_EQ(it.download->sha256, QByteArray(32, char(0xaa)));
    EXPECT_EQ(it.download->signature.size(), 64);
    // An information-only item needs no download; an empty feed is valid.
    EXPECT_TRUE(itemsOf(UpdateFeed::parse(feedWith({QJsonObject{{"version", "2"}, {"informationOnly", true}}}))));
    EXPECT_TRUE(itemsOf(UpdateFeed::parse(feedWith({}))));
}

// One bad item must sink the whole document. If the parser merely dropped it, an empty but valid
// list would remain, itemsOf() would not be null, and the case would fail.
TEST(UpdateFeed, RefusesHostileOrMalformedDocuments) {
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> spoil;
    };
    // Builds a function that changes one field of the nested download. toObject() gives a copy, so
    // the changed object has to be put back or the item would stay as it was. Key and value are
    // captured by copy because the function runs after this call has returned.
    auto setDownload = [](const char* key, QJsonValue v) {
        return [key, v](QJsonObject& o) {
            QJsonObject d = o["download"].toObject();
            d[key] = v;
            o["download"] = d;
        };
    };
    // Each case breaks one rule and keeps the rest. JSON numbers arrive as doubles, so a length
    // must be shown to be whole and in range before it becomes an integer: 12.5 fails the first,
    // 1e300 the second. The 88 asterisks are as long as 64 bytes in base64, so only their alphabet
    // is wrong; the signature of 63 bytes is proper base64 but one byte short.
    const Case cases[] = {
        {"no version", [](QJsonObject& o) { o.remove("version"); }},
        {"version a number", [](QJsonObject& o) { o["version"] = 13; }},
        {"version with spaces", [](QJsonObject& o) { o["version"] = "1 3"; }},
        {"version too long", [](QJsonObject& o) { o["version"] = QString(65, QLatin1Char('1')); }},
        {"version with letters after a number", [](QJsonObject& o) { o["version"] = "1.2a"; }},
        {"version rc without a dash", [](QJsonObject& o) { o["version"] = "1.0rc1"; }},
        {"version with an empty part", [](QJsonObject& o) { o["version"] = "1..2"; }},
        {"version ending in a dot", [](QJsonObject& o) { o["version"] = "1.2."; }},
        {"version with an empty pre-release", [](QJsonObject& o) { o["version"] = "1.2-"; }},
        {"version a word", [](QJsonObject& o) { o["version"] = "latest"; }},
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
        // The version shown is held to the grammar of versions: no markup, no
        // direction controls, no words.
        {"display version with markup", [](QJsonObject& o) { o["displayVersion"] = "<b>0.2</b>"; }},
        {"display version an image", [](QJsonObject& o) { o["displayVersion"] = "<img src=\"file:///etc/hostname\">"; }},
        {"display version reversed", [](QJsonObject& o) { o["displayVersion"] = QStringLiteral("\u202e1.3"); }},
        {"display version a word", [](QJsonObject& o) { o["displayVersion"] = "latest"; }},
        {"display version a number", [](QJsonObject& o) { o["displayVersion"] = 13; }},
    };
    for (const auto& c : cases) {
        // A fresh item for each case, so that no spoiled field carries over to the next.
        QJsonObject item = validItem();
        c.spoil(item);
        EXPECT_FALSE(itemsOf(UpdateFeed::parse(feedWith({item})))) << c.name;
    }
    EXPECT_FALSE(itemsOf(UpdateFeed::parse(feedWith({validItem()}, 2))));
    EXPECT_FALSE(itemsOf(UpdateFeed::parse("not json")));
    EXPECT_FALSE(itemsOf(UpdateFeed::parse("[1,2]")));
    EXPECT_FALSE(itemsOf(UpdateFeed::parse(R"({"schema":1,"items":{}})")));
    QJsonArray many;
    // The <= is meant: it adds one item more than the limit.
    for (int i = 0; i <= UpdateFeed::maxItems; ++i) many.append(validItem());
    EXPECT_FALSE(itemsOf(UpdateFeed::parse(feedWith(many))));
    QByteArray big = feedWith({validItem()});
    // Spaces after a JSON document are allowed, so this is still a valid feed and only its size
    // can be the reason to refuse it.
    big.append(QByteArray(UpdateFeed::maxBytes, ' '));
    EXPECT_FALSE(itemsOf(UpdateFeed::parse(big)));
}

// An offer has to be newer than the running version and must not be one the user skipped; the
// newest that passes is returned, or nothing.
TEST(UpdateFeed, NewestOfferAgainstRunningAndSkippedVersions) {
    auto item = [](const char* v) {
        UpdateItem it;
        it.version = QString::fromLatin1(v);
        return it;
    };
    // Out of order on purpose. Compared as text, "1.10" would come before "1.9"; compared part by
    // part, 10 is more than 9. The beta belongs before the finished 1.10.
    const std::vector<UpdateItem> items{item("1.2"), item("1.10"), item("1.9"), item("1.10.0-beta.1")};
    struct Case {
        const char* running;
        const char* skipped;
        const char* expected;  // nullptr: nothing offered
    };
    // An empty skipped version means that none was skipped. Running 1.10.0 gets no offer of 1.10,
    // because a missing part counts as zero. With 1.9 running and 1.10 skipped, the beta is newer
    // than 1.9 too, yet nothing is offered: skipping a version does not bring up an earlier one in
    // its place.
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

// The problem reported shows the order of the checks: length, then hash, then signature. A test
// for a later check therefore has to satisfy the earlier ones.
TEST(UpdateVerify, LengthHashAndSignature) {
    const test::TestKeyPair keys;
    const test::TestKeyPair other;
    const std::vector<QByteArray> ours{keys.publicKey()};
    const QByteArray bytes("the new application");
    const UpdateDownload good = keys.downloadFor(QStringLiteral("1.3.0"), bytes, QStringLiteral("https://x/app"));
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0"), good, bytes, ours)), std::nullopt);

    QByteArray tampered = bytes;
    // One letter changed and the length kept, so the length check passes and the hash is the first
    // to fail.
    tampered[0] = 'T';
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0"), good, tampered, ours)), DownloadProblem::hash);
    // An added byte spoils the hash as well, but length is what gets reported, so it is compared
    // first.
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0"), good, bytes + "x", ours)), DownloadProblem::length);
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0"), good, bytes, {other.publicKey()})), DownloadProblem::signature);
    // The signature binds the version: the same file signed for another version is refused.
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.4.0"), good, bytes, ours)), DownloadProblem::signature);
    // A hash recomputed for other bytes fails on the signature.
    UpdateDownload forged = good;
    // The length still fits and the hash now matches the changed bytes, so the signature is all
    // that is left to refuse them.
    forged.sha256 = sha256(tampered);
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0"), forged, tampered, ours)), DownloadProblem::signature);
    // While keys are rotated, a signature under any built-in key holds; with no key, none does.
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0"), good, bytes, {other.publicKey(), keys.publicKey()})), std::nullopt);
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0"), good, bytes, {})), DownloadProblem::signature);
    // An Ed25519 public key has 32 bytes; one of 31 gives a plain false.
    EXPECT_FALSE(verifyEd25519(QByteArray(31, 'k'), "m", good.signature));
    EXPECT_FALSE(verifyEd25519(QByteArray(32, '\0'), "m", good.signature));
}

// The build option is one string that may hold several keys, and the result keeps their order.
TEST(UpdateVerify, PublicKeysFromTheBuildOption) {
    const test::TestKeyPair a, b;
    const QString ka = QString::fromLatin1(a.publicKey().toBase64()), kb = QString::fromLatin1(b.publicKey().toBase64());
    EXPECT_EQ(parsePublicKeys(ka), std::vector<QByteArray>{a.publicKey()});
    // Semicolon, comma with a space, and a line break with indentation all separate keys, so a
    // long list can be wrapped.
    for (const QString& sep : {QStringLiteral(";"), QStringLiteral(", "), QStringLiteral("\n  ")})
        EXPECT_EQ(parsePublicKeys(ka + sep + kb), (std::vector<QByteArray>{a.publicKey(), b.publicKey()})) << sep.toStdString();
    // No key, the all-zero key, a key of the wrong size or not base64: nothing to verify with.
    for (const char* none : {"", " ; ", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", "AAAA", "not*base64*at*all*but*44*characters*long**="})
        EXPECT_TRUE(parsePublicKeys(QString::fromLatin1(none)).empty()) << none;
    // An entry that gives no key is passed over and does not take the good one after it along.
    EXPECT_EQ(parsePublicKeys(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=;") + ka), std::vector<QByteArray>{a.publicKey()});
}

// Decides whether the running copy may replace itself (singleFile), belongs to the package
// manager, or is left to the user. The answer hangs on the environment, the path of the program,
// and the type and owner of the file on disk.
TEST(UpdateVerify, InstallKinds) {
    // Files on disk: the replaced file must be a regular file (not a link) of the user's.
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString ours = home + QStringLiteral("/Apps/Plenwick.AppImage");
    const QString other = home + QStringLiteral("/Apps/OtherTool.AppImage");
    const QString link = home + QStringLiteral("/Apps/Link.AppImage");
    const QString folder = home + QStringLiteral("/Apps/Folder.AppImage");
    const QString local = home + QStringLiteral("/.local/bin/plenwick");
    // A folder under an image's name, so the name alone would pass and only the type of the file
    // can refuse it.
    QDir().mkpath(folder);
    QDir().mkpath(home + QStringLiteral("/.local/bin"));
    // Opening for writing is enough to create the empty files; only their type and owner matter,
    // not their content.
    for (const QString& f : {ours, other, local}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The link leads to a file that would be accepted, so being a link is the only thing wrong
    // with it.
    ASSERT_TRUE(QFile::link(ours, link));
    // The files just made belong to the effective user. A case passes me + 1 to make them look
    // like someone else's, which needs no right to change owners.
    const unsigned me = unsigned(::geteuid());
    const QString mount = QStringLiteral("/tmp/.mount_Plenwi");
    // A running AppImage names its own file in $APPIMAGE and its mount point in $APPDIR, and its
    // program lies inside that mount.
    const QString inMount = mount + QStringLiteral("/usr/bin/plenwick");
    // Begins with the same characters as the .local folder but is another folder, so comparing the
    // bare start of the path would not do.
    const QString localX = home + QStringLiteral("/.localx/bin/plenwick");

    using K = InstallTarget::Kind;
    // The path is expected only with singleFile, where it names the file to replace; for the other
    // kinds it is empty.
    struct Case {
        const char* name;
        QString appImage, appDir, exe;
        bool selfUpdating;
        unsigned user;
        K kind;
        QString path;
    };
    // An image counts only if the program runs from inside its mount. Otherwise $APPIMAGE came
    // from a parent process and the program's own path decides: with the other tool's image
    // inherited and our program under .local, the target is the .local file and never the other
    // tool's image. With a proper image, a link, a folder, a foreign owner, a relative path or a
    // build that does not update itself each leads to userManaged.
    const Case cases[] = {
        {"our release image", ours, mount, inMount, true, me, K::singleFile, ours},
        {"an image that is not a release", ours, mount, inMount, false, me, K::userManaged, {}},
        // $APPIMAGE inherited from another program's image by a packaged copy.
        {"inherited, packaged copy", other, QStringLiteral("/tmp/.mount_Other"), QStringLiteral("/usr/bin/plenwick"), true, me,
         K::packageManaged, {}},
        {"inherited, no APPDIR", other, {}, QStringLiteral("/usr/bin/plenwick"), true, me, K::packageManaged, {}},
        {"inherited, our build under .local", other, QStringLiteral("/tmp/.mount_Other"), local, true, me, K::singleFile, local},
        {"image a link", link, mount, inMount, true, me, K::userManaged, {}},
        {"image a folder", folder, mount, inMount, true, me, K::userManaged, {}},
        {"image of another user", ours, mount, inMount, true, me + 1, K::userManaged, {}},
        {"relative image", QStringLiteral("Plenwick.AppImage"), mount, inMount, true, me, K::userManaged, {}},
        {"self-updating release under .local", {}, {}, local, true, me, K::singleFile, local},
        {"built from source under .local", {}, {}, local, false, me, K::userManaged, {}},
        {".local of another user", {}, {}, local, true, me + 1, K::userManaged, {}},
        {"elsewhere in the home folder", {}, {}, localX, true, me, K::userManaged, {}},
        {"system package", {}, {}, QStringLiteral("/usr/bin/plenwick"), true, me, K::packageManaged, {}},
        {"/opt, no package's", {}, {}, QStringLiteral("/opt/plenwick/plenwick"), false, me, K::userManaged, {}},
        {"/usr/local, no package's", {}, {}, QStringLiteral("/usr/local/bin/plenwick"), true, me, K::userManaged, {}},
        {"a build tree", {}, {}, QStringLiteral("/srv/src/plenwick/build/app/shell/plenwick"), false, me,
         K::userManaged, {}},
    };
    // The package manager's files, as it would answer for them.
    const auto packageOwns = [](const QString& path) { return path == QLatin1String("/usr/bin/plenwick"); };
    for (const auto& c : cases) {
        // The first four values are all strings, so a swapped pair would compile; they must stay
        // in the order image, mount, program, home.
        const InstallTarget t =
            detectInstallTarget({c.appImage, c.appDir, c.exe, home, c.selfUpdating, c.user, packageOwns});
        EXPECT_EQ(t.kind, c.kind) << c.name;
        EXPECT_EQ(t.path, c.path) << c.name;
    }
}

// On this system: a program a package installed, and files none did.
TEST(UpdateVerify, SystemPackageOwnsOnlyPackagesFiles) {
    QTemporaryDir dir;
    const QString loose = dir.filePath(QStringLiteral("plenwick"));
    QFile f(loose);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_TRUE(systemPackageOwns(QStringLiteral("/usr/bin/env")));
    EXPECT_FALSE(systemPackageOwns(loose));
    EXPECT_FALSE(systemPackageOwns(QStringLiteral("/opt/plenwick/plenwick")));
    EXPECT_FALSE(systemPackageOwns(QStringLiteral("relative/plenwick")));
}

// The release script signs what the verifier checks (openssl only).
TEST(UpdateVerify, SignScriptMakesADownloadTheVerifierAccepts) {
    QTemporaryDir dir;
    const QString script = QStringLiteral(PLENWICK_SOURCE_DIR "/scripts/sign-update.sh");
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    // Starts the program without a shell, so paths need no quoting, and returns what it printed.
    // The exit code is handed out only when asked for; a crash becomes -1, which cannot be
    // mistaken for success.
    auto run = [](const QString& program, const QStringList& args, int* code = nullptr) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(30000);
        if (code) *code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput();
    };
    run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key});
    ASSERT_TRUE(QFileInfo::exists(key));
    // The key printed by the script goes through the same parser as the build option, so it can be
    // pasted there as it is.
    const auto keys = parsePublicKeys(QString::fromLatin1(run(script, {"--public-key", key})));
    ASSERT_EQ(keys.size(), 1u);

    QByteArray bytes;
    // More than 64 KiB of varied bytes, zeros included: 0, 7, 14 and so on. The pattern repeats
    // every 251 bytes, which does not line up with the usual block sizes, so a block lost or read
    // twice would change the hash.
    for (int i = 0; i < 70000; ++i) bytes.append(char(i * 7 % 251));
    const QString file = dir.filePath(QStringLiteral("Plenwick.AppImage"));
    {
        // The inner scope closes the file, so all the bytes are on disk before the script reads
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    int code = 0;
    const QByteArray out = run(script, {key, "1.3.0-beta.2", file, "https://downloads.test/Plenwick.AppImage"}, &code);
    ASSERT_EQ(code, 0);
    // The printed object is the feed item's "download", read by the feed reader itself.
    const QByteArray feed = R"({"schema":1,"items":[{"version":"1.3.0-beta.2","download":)" + out + "}]}";
    const auto parsed = UpdateFeed::parse(feed);
    ASSERT_TRUE(itemsOf(parsed)) << out.toStdString();
    const UpdateDownload d = *itemsOf(parsed)->at(0).download;
    EXPECT_EQ(d.url, QUrl("https://downloads.test/Plenwick.AppImage"));
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0-beta.2"), d, bytes, keys)), std::nullopt);
    // The beta and the finished version are different versions to the signature, even for the same
    // bytes.
    EXPECT_EQ(problemOf(checkDownload(QStringLiteral("1.3.0"), d, bytes, keys)), DownloadProblem::signature);

    // Versions the feed refuses are refused before anything is signed.
    run(script, {key, "1.0rc1", file, "https://downloads.test/x"}, &code);
    EXPECT_NE(code, 0);
    // The script turns down a plain http address as well, as the feed reader does.
    run(script, {key, "1.3.0", file, "http://downloads.test/x"}, &code);
    EXPECT_NE(code, 0);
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
    // An empty string means success; anything else is the message for the user.
    EXPECT_EQ(replaceFileAtomically(target, "new contents"), QString());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new contents");
    struct stat st {};
    ::stat(QFile::encodeName(target).constData(), &st);
    // A new file is made executable for everyone, as checked below, so 0750 can only have come
    // from the file that was replaced.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    // Hidden files are counted too, since a temporary file may well have a name that starts with a
    // dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A folder we cannot write in fails and leaves the target alone.
    EXPECT_NE(replaceFileAtomically(QStringLiteral("/proc/plenwick-update-test"), "x"), QString());
    // A new file is made executable; a target that is no regular file is
    // refused in the shared writer's words and stays what it was.
    const QString fresh = dir.filePath(QStringLiteral("fresh.bin"));
    EXPECT_EQ(replaceFileAtomically(fresh, "x"), QString());
    ::stat(QFile::encodeName(fresh).constData(), &st);
    // Looks at the three execute bits only; the read and write bits are left open.
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // A rename would replace a pipe without complaint, and opening one for writing can wait for a
    // reader, so the type has to be checked before either is tried.
    EXPECT_EQ(replaceFileAtomically(pipe, "x"),
              QStringLiteral("\u201Cpipe\u201D is a named pipe, not a regular file."));
    ::lstat(QFile::encodeName(pipe).constData(), &st);
    // lstat() looks at the entry itself; had it been replaced, a regular file would be found here.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const QString cache = privateCacheFolder(dir.path());
    // An empty path would mean that the folder could not be made.
    ASSERT_FALSE(cache.isEmpty());
    ::stat(QFile::encodeName(cache).constData(), &st);
    // Open to its owner alone: other users can neither list the folder nor put files in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

/*
 * Checks downloaded bytes against what the feed promised, and works out how the running program is
 * installed and so whether it can be replaced. checkDownload goes from length to hash to
 * signature, relying on sha256 and verifyEd25519 and on keys such as parsePublicKeys returns.
 * detectInstallTarget judges by path, file type and owner, and asks a package lookup only for
 * programs outside the user's folders. The remaining functions touch the disk: they search dpkg's
 * lists, swap a file and prepare a cache folder.
 */
#include "tollbrook/UpdateVerify.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

#include "base/AtomicFile.h"

namespace tollbrook {

// Keys may be separated by semicolons, commas or whitespace, in any mix. An entry that does not
// decode to 32 bytes is dropped without an error, so a mistyped key shows up only later, as
// DownloadProblem::signature. The order is kept and duplicates are removed.
std::vector<QByteArray> parsePublicKeys(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    std::vector<QByteArray> keys;
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        const auto decoded = QByteArray::fromBase64Encoding(part.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != 32 || decoded.decoded.count('\0') == 32) continue;
        if (std::find(keys.begin(), keys.end(), decoded.decoded) == keys.end()) keys.push_back(decoded.decoded);
    }
    return keys;
}

QByteArray sha256(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // An empty result means that hashing failed. It cannot be mistaken for a digest, because even
    // empty input hashes to 32 bytes.
    if (EVP_Digest(bytes.constData(), std::size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr) != 1) return {};
    return QByteArray(reinterpret_cast<const char*>(digest), int(size));
}

bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    if (publicKey.count('\0') == publicKey.size()) return false;  // the all-zero key, never a real one
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
        &EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL refuses a
    // separate digest for it. For the same reason the message goes in with one call below, not in
    // pieces.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // OpenSSL answers 1 for a match, and 0 or a negative number otherwise, so a plain truth test
    // would take an error for success.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            std::size_t(message.size())) == 1;
}

// The cheapest test comes first, and the first failure is the one reported. One matching key is
// enough, so the list can hold an old and a new key side by side; with an empty list the answer is
// DownloadProblem::signature.
base::Result<void, DownloadProblem> checkDownload(const QString& version, const UpdateDownload& expected,
                                                  const QByteArray& bytes, const std::vector<QByteArray>& publicKeys) {
    if (bytes.size() != expected.length) return DownloadProblem::length;
    const QByteArray digest = sha256(bytes);
    // The test for empty is needed: a failed hash would otherwise equal an empty expected.sha256.
    if (digest.isEmpty() || digest != expected.sha256) return DownloadProblem::hash;
    // The version is part of the signed text, so a signature made for 1.3 does not pass for the
    // same bytes offered as 1.4.
    const QByteArray message = UpdateFeed::signedMessage(version, expected.length, digest);
    for (const QByteArray& key : publicKeys)
        if (verifyEd25519(key, message, expected.signature)) return {};
    return DownloadProblem::signature;
}

namespace {

// `path` lies inside the folder `folder` (both absolute).
bool isInside(const QString& path, const QString& folder) {
    if (!QDir::isAbsolutePath(path) || !QDir::isAbsolutePath(folder)) return false;
    const QString f = QDir::cleanPath(folder);
    // The added slash keeps "/opt/app2/x" from counting as inside "/opt/app"; the root already
    // ends in one. The folder itself is not inside itself. cleanPath resolves ".." in the text
    // only and does not follow links.
    return QDir::cleanPath(path).startsWith(f == QLatin1String("/") ? f : f + QLatin1Char('/'));
}

// A regular file, not a link, that belongs to the user.
bool isOwnRegularFile(const QString& path, unsigned user) {
    // lstat describes a link itself, where stat would describe its target, so a link fails
    // S_ISREG.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user;
}

}  // namespace

// Only a self-updating build can get singleFile, the one kind that carries a path. Inside an image
// that path is the image file, not the executable, which runs from appDir. Programs in appDir or
// the home folder are userManaged before packageOwns is asked, and what nobody claims ends as
// userManaged too.
InstallTarget detectInstallTarget(const InstallFacts& f) {
    const bool inImage = !f.appImage.isEmpty() && QDir::isAbsolutePath(f.appImage) && isInside(f.executable, f.appDir);
    const bool underLocal = !f.homeDir.isEmpty() && isInside(f.executable, f.homeDir + QLatin1String("/.local"));
    if (f.selfUpdating) {
        if (inImage && isOwnRegularFile(f.appImage, f.user)) return {InstallTarget::singleFile, QDir::cleanPath(f.appImage)};
        if (underLocal && isOwnRegularFile(f.executable, f.user))
            return {InstallTarget::singleFile, QDir::cleanPath(f.executable)};
    }
    if (isInside(f.executable, f.appDir) || (!f.homeDir.isEmpty() && isInside(f.executable, f.homeDir)))
        return {InstallTarget::userManaged, {}};
    if (f.packageOwns && f.packageOwns(f.executable)) return {InstallTarget::packageManaged, {}};
    return {InstallTarget::userManaged, {}};
}

namespace {

// Whether one of dpkg's file lists (a package's installed paths, one a line)
// names one of `paths`. Each list is read whole and searched for the line;
// bounded: at most 100000 lists of at most 64 MiB each.
bool dpkgListsName(const QDir& info, const QStringList& paths) {
    std::vector<QByteArray> lines;
    // The newlines on both sides make this a match of whole lines: "/usr/bin/foo" is not found in
    // "/usr/bin/foobar". The text below gets the same framing, so its first and last lines can
    // match.
    for (const QString& p : paths) lines.push_back('\n' + QFile::encodeName(p) + '\n');
    const QStringList lists = info.entryList({QStringLiteral("*.list")}, QDir::Files, QDir::Name);
    QByteArray text;
    for (qsizetype i = 0; i < lists.size() && i < 100000; ++i) {
        QFile list(info.filePath(lists[i]));
        if (!list.open(QIODevice::ReadOnly) || list.size() > (qint64(64) << 20)) continue;
        text = '\n' + list.readAll();
        if (!text.endsWith('\n')) text += '\n';
        for (const QByteArray& line : lines)
            if (text.contains(line)) return true;
    }
    return false;
}

}  // namespace

bool systemPackageOwns(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return false;
    const QDir info(QStringLiteral("/var/lib/dpkg/info"));
    // Without dpkg's records the location decides: /usr counts as the system's, except for
    // /usr/local.
    if (!info.exists()) return isInside(path, QStringLiteral("/usr")) && !isInside(path, QStringLiteral("/usr/local"));
    // dpkg's own record of its packages' files (what `dpkg -S` reads), asked
    // for the path as given and with its links resolved (a merged /usr lists
    // /bin where the program runs from /usr/bin).
    QStringList paths{QDir::cleanPath(path)};
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && !paths.contains(real)) paths << real;
    return dpkgListsName(info, paths);
}

// Returns an empty string on success and the error text otherwise.
QString replaceFileAtomically(const QString& target, const QByteArray& bytes) {
    // A replaced program keeps its mode; a new one is made executable.
    const auto written = base::writeFileAtomically(QFile::encodeName(target).toStdString(),
                                                   std::string_view(bytes.constData(), std::size_t(bytes.size())), 0755);
    return written ? QString() : QString::fromStdString(written.error());
}

QString privateCacheFolder(const QString& base) {
    const QString path = QDir(base).absoluteFilePath(QStringLiteral("updates"));
    if (!QDir().mkpath(path)) return {};
    // mkpath also succeeds for a folder that already exists, whatever its mode, so the mode is set
    // each time. If it cannot be set, the caller gets an empty path and no folder open to others.
    if (::chmod(QFile::encodeName(path).constData(), 0700) != 0) return {};
    return path;
}

}  // namespace tollbrook

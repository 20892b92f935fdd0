#pragma once
// Checking a downloaded update (length, SHA-256, Ed25519 signature, with
// OpenSSL 3) and putting it in place of the installed file atomically.
#include "tollbrook/UpdateFeed.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tollbrook {

// The public key that update signatures are checked against (32 bytes).
// Until the maker sets the real key, it is all zeros and verifies nothing:
// every download is refused.
QByteArray builtInUpdatePublicKey();

QByteArray sha256(const QByteArray& bytes);
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

enum class DownloadProblem { length, hash, signature };
// None when the bytes are exactly what the feed item promised and its
// signature holds under the key.
std::optional<DownloadProblem> checkDownload(const QString& version, const UpdateDownload& expected,
                                             const QByteArray& bytes, const QByteArray& publicKey);

// How this copy of the application was installed.
struct InstallTarget {
    enum Kind { packageManaged, singleFile } kind = packageManaged;
    QString path;  // the file to replace (singleFile)
};
// $APPIMAGE names the running single-file image; a build under ~/.local
// (the per-user install script) is replaced in place; anything else, the
// system's package manager's files under /usr among them, is left alone.
InstallTarget detectInstallTarget(const QString& appImageEnv, const QString& executablePath, const QString& homeDir);

// Writes the bytes next to the target (same folder, the target's mode or
// 0755), flushes them, then renames over the target. The target is untouched
// on any failure. Returns an error text, empty on success.
QString replaceFileAtomically(const QString& target, const QByteArray& bytes);

// The private cache folder for downloads, made with mode 0700 (and set to
// 0700 when it exists). Empty on failure.
QString privateCacheFolder(const QString& base);

}  // namespace tollbrook

#pragma once
// Checking a downloaded update (length, SHA-256, Ed25519 signature, with
// OpenSSL 3) and putting it in place of the installed file atomically.
#include "tollbrook/UpdateFeed.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tollbrook {

// The Ed25519 public keys that update signatures are checked against, from
// base64 text (a build option): one or more keys separated by semicolons,
// commas or white space, so that a new key can be added before the old one
// goes. Anything that is not 32 bytes of base64, and the all-zero key, is
// left out: no key at all means no download is ever installed.
std::vector<QByteArray> parsePublicKeys(const QString& text);

QByteArray sha256(const QByteArray& bytes);
bool verifyEd25519(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature);

enum class DownloadProblem { length, hash, signature };
// Whether the bytes are exactly what the feed item promised and its
// signature holds under one of the keys; if not, the first thing wrong.
base::Result<void, DownloadProblem> checkDownload(const QString& version, const UpdateDownload& expected,
                                                  const QByteArray& bytes, const std::vector<QByteArray>& publicKeys);

// How this copy of the application was installed.
struct InstallTarget {
    // packageManaged: the system's package manager put it in place.
    // userManaged: a copy the user put in place that does not update itself
    // (a build from source under ~/.local, an image that is not a release).
    // singleFile: our own self-updating release file, replaced in place.
    enum Kind { packageManaged, userManaged, singleFile } kind = packageManaged;
    QString path;  // the file to replace (singleFile)
};

// What the install kind is decided from.
struct InstallFacts {
    QString appImage;    // $APPIMAGE
    QString appDir;      // $APPDIR, where the running image is mounted
    QString executable;  // the running executable (/proc/self/exe)
    QString homeDir;
    bool selfUpdating = false;  // built as a self-updating release
    unsigned user = 0;          // the user whose files may be replaced
    // Whether the system's package manager installed the file at a path;
    // asked only for a copy outside the home folder. None: no package owns it.
    std::function<bool(const QString& path)> packageOwns;
};
// Only a self-updating release replaces a file, and only a regular file
// (not a link) that the user owns: $APPIMAGE when the executable runs from
// inside the image ($APPDIR), else the executable itself under ~/.local.
// $APPIMAGE inherited from another program's image is ignored. Any other
// copy gets information only: packageManaged when a package owns the
// executable, else userManaged (the home folder, an image, /opt, a build tree).
InstallTarget detectInstallTarget(const InstallFacts& facts);

// Whether a package of the system's package manager installed `path`: what
// dpkg records of its packages' files where dpkg keeps them (the path as given
// and with its links resolved), else whether it lies under /usr outside
// /usr/local, where only packages put programs. Reads dpkg's file lists: a
// tenth of a second or so.
bool systemPackageOwns(const QString& path);

// Replaces the target with the bytes through the one atomic writer
// (base/AtomicFile.h): a replaced file keeps its mode, a new one gets 0755
// less the umask. The target is untouched on any failure. Returns the
// writer's sentence, empty on success.
QString replaceFileAtomically(const QString& target, const QByteArray& bytes);

// The private cache folder for downloads, made with mode 0700 (and set to
// 0700 when it exists). Empty on failure.
QString privateCacheFolder(const QString& base);

}  // namespace tollbrook

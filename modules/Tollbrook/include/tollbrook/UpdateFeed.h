#pragma once
// The update feed: one small JSON document on the maker's web host, read
// strictly (size cap, exact types, https links, bounded texts and lengths).
//
//   { "schema": 1,
//     "items": [ { "version": "1.3.0", "displayVersion": "1.3",
//                  "critical": false, "informationOnly": false,
//                  "description": "<p>…</p>", "descriptionFormat": "html",
//                  "releaseNotesURL": "https://…", "fullReleaseNotesURL": "https://…",
//                  "downloadPage": "https://…",
//                  "download": { "url": "https://…", "length": 123456,
//                                "sha256": "<64 hex digits>",
//                                "signature": "<base64 of 64 bytes>" } } ] }
//
// "download" is required unless "informationOnly" is true. The signature is
// Ed25519 over signedMessage(version, length, sha256); scripts/sign-update.sh
// makes the "download" object.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/Result.h"

namespace tollbrook {

struct UpdateDownload {
    QUrl url;
    std::int64_t length = 0;
    QByteArray sha256;     // 32 raw bytes
    QByteArray signature;  // 64 raw bytes
    bool operator==(const UpdateDownload&) const = default;
};

struct UpdateItem {
    QString version;         // compared with the running version
    QString displayVersion;  // shown; the version when the feed gives none
    bool critical = false;
    bool informationOnly = false;
    std::optional<QString> description;
    std::optional<QString> descriptionFormat;
    std::optional<QUrl> releaseNotesURL;
    std::optional<QUrl> fullReleaseNotesURL;
    std::optional<QUrl> downloadPage;  // opened in the browser when we do not install ourselves
    std::optional<UpdateDownload> download;
    bool operator==(const UpdateItem&) const = default;
};

struct UpdateFeedError {
    QString reason;  // for logs and tests
};

namespace UpdateFeed {

inline constexpr qsizetype maxBytes = 262144;
inline constexpr int maxItems = 50;
inline constexpr std::int64_t maxDownloadLength = std::int64_t(1) << 31;  // 2 GiB
inline constexpr int maxVersionLength = 64;
inline constexpr int maxDescriptionLength = 65536;

base::Result<std::vector<UpdateItem>, UpdateFeedError> parse(const QByteArray& json);

// The versions a feed may give: numbers separated by dots ("1.3.0", a "v"
// before them allowed), then an optional pre-release after "-" and build data
// after "+" ("1.3.0-beta.2+45"). "1.2a" and "1.0rc1" are refused.
bool isVersion(const QString& version);

// The item to offer: the newest one newer than the running version and than
// the skipped version (when there is one).
std::optional<UpdateItem> newestOffer(const std::vector<UpdateItem>& items, const QString& runningVersion,
                                      const QString& skippedVersion);

// The bytes the maker signs: binds the version, the length and the hash.
QByteArray signedMessage(const QString& version, std::int64_t length, const QByteArray& sha256);

// The page to open in the browser for an update we do not install ourselves.
std::optional<QUrl> browserPage(const UpdateItem& item);

}  // namespace UpdateFeed
}  // namespace tollbrook

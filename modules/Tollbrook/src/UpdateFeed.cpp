/*
 * Turns the bytes of an update feed into checked UpdateItem values and picks the one to offer.
 * parse checks the outer JSON, then hands each array element to item, whose helpers throw Refused
 * at the first bad field; parse catches that, so one bad item rejects the whole feed. newestOffer
 * then chooses among the parsed items. signedMessage builds the exact bytes that a download's
 * signature covers, and browserPage chooses a link for an item.
 */
#include "tollbrook/UpdateFeed.h"

#include "tollbrook/UpdateBannerLogic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace tollbrook::UpdateFeed {

namespace {

// Carries the reason from any depth of the field helpers up to parse, which turns it into an
// UpdateFeedError. A helper called from elsewhere would need its own catch.
struct Refused {
    QString reason;
};

[[noreturn]] void refuse(const QString& reason) { throw Refused{reason}; }

// An absent key and a JSON null both give nullopt; a value of another type is refused, not
// ignored. The limit counts UTF-16 units, and a text of exactly maxLength passes. `where` is a
// prefix such as "items[2].download.", so a reason reads "items[2].download.url: too long".
std::optional<QString> optionalText(const QJsonObject& o, const char* key, int maxLength, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) refuse(where + QLatin1String(key) + QLatin1String(": not a string"));
    const QString s = v.toString();
    if (s.size() > maxLength) refuse(where + QLatin1String(key) + QLatin1String(": too long"));
    return s;
}

QString requiredText(const QJsonObject& o, const char* key, int maxLength, const QString& where) {
    auto s = optionalText(o, key, maxLength, where);
    if (!s) refuse(where + QLatin1String(key) + QLatin1String(": missing"));
    return *s;
}

bool optionalBool(const QJsonObject& o, const char* key, const QString& where) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return false;
    if (!v.isBool()) refuse(where + QLatin1String(key) + QLatin1String(": not a boolean"));
    return v.toBool();
}

QUrl httpsLink(const QString& text, const QString& what) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
        refuse(what + QLatin1String(": not an https link"));
    return url;
}

std::optional<QUrl> optionalLink(const QJsonObject& o, const char* key, const QString& where) {
    const auto s = optionalText(o, key, 2048, where);
    if (!s) return std::nullopt;
    return httpsLink(*s, where + QLatin1String(key));
}

UpdateDownload download(const QJsonObject& o, const QString& where) {
    UpdateDownload d;
    d.url = httpsLink(requiredText(o, "url", 2048, where), where + QLatin1String("url"));
    const QJsonValue length = o.value(QLatin1String("length"));
    // A value that is no number becomes -1 here and fails the test below, as do 1.5 (its floor is
    // 1) and 0. The range has to be checked before the cast to an integer, which is undefined for
    // a double that does not fit.
    const double n = length.toDouble(-1);
    if (!length.isDouble() || n != std::floor(n) || n < 1 || n > double(maxDownloadLength))
        refuse(where + QLatin1String("length: not a whole number from 1 to 2 GiB"));
    d.length = std::int64_t(n);
    // fromHex skips characters that are no hex digits, so the pattern has to run first; 64 digits
    // then give exactly 32 bytes. The length limit of 64 matters too, since `$` also matches
    // before a final newline.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString sha = requiredText(o, "sha256", 64, where);
    if (!hex.match(sha).hasMatch()) refuse(where + QLatin1String("sha256: not 64 hexadecimal digits"));
    d.sha256 = QByteArray::fromHex(sha.toLatin1());
    const QString sig = requiredText(o, "signature", 128, where);
    // Without the abort option the decoder would skip foreign characters and still return bytes.
    // 64 bytes take 88 base64 characters with padding, well within the limit of 128, and
    // verifyEd25519 accepts no other size.
    const auto decoded = QByteArray::fromBase64Encoding(sig.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64) refuse(where + QLatin1String("signature: not base64 of 64 bytes"));
    d.signature = decoded.decoded;
    return d;
}

UpdateItem item(const QJsonValue& value, int index) {
    const QString where = QStringLiteral("items[%1].").arg(index);
    if (!value.isObject()) refuse(where + QLatin1String(": not an object"));
    const QJsonObject o = value.toObject();
    UpdateItem it;
    it.version = requiredText(o, "version", maxVersionLength, where);
    if (!isVersion(it.version)) refuse(where + QLatin1String("version: not a version"));
    // The version shown in the bar, the dialogs and the notes' title follows
    // the grammar of versions too: no markup, no direction controls.
    const auto shown = optionalText(o, "displayVersion", maxVersionLength, where);
    if (shown && !shown->trimmed().isEmpty() && !isVersion(*shown))
        refuse(where + QLatin1String("displayVersion: not a version"));
    // A blank displayVersion counts as absent, so "  " shows the plain version and is not refused.
    it.displayVersion = shown && !shown->trimmed().isEmpty() ? *shown : it.version;
    it.critical = optionalBool(o, "critical", where);
    it.informationOnly = optionalBool(o, "informationOnly", where);
    it.description = optionalText(o, "description", maxDescriptionLength, where);
    it.descriptionFormat = optionalText(o, "descriptionFormat", 16, where);
    it.releaseNotesURL = optionalLink(o, "releaseNotesURL", where);
    it.fullReleaseNotesURL = optionalLink(o, "fullReleaseNotesURL", where);
    it.downloadPage = optionalLink(o, "downloadPage", where);
    // informationOnly must be read before this point: it alone excuses a missing download. A
    // download that is present gets checked in full even for an information-only item.
    const QJsonValue d = o.value(QLatin1String("download"));
    if (d.isObject()) {
        it.download = download(d.toObject(), where + QLatin1String("download."));
    } else if (!d.isUndefined() && !d.isNull()) {
        refuse(where + QLatin1String("download: not an object"));
    } else if (!it.informationOnly) {
        refuse(where + QLatin1String("download: missing"));
    }
    return it;
}

}  // namespace

// Accepts "1", "v1.2.0" and "1.2.0-rc.1+build5"; refuses "1..2" and "1.2-", because each dot,
// minus or plus needs something after it. The size is tested first, so the pattern does not run on
// overlong text.
bool isVersion(const QString& version) {
    static const QRegularExpression grammar(QStringLiteral(
        "^v?[0-9]+(\\.[0-9]+)*(-[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?(\\+[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?$"));
    return version.size() <= maxVersionLength && grammar.match(version).hasMatch();
}

// Returns either all items in feed order or the first error, never a partial list. An empty array
// is valid and gives an empty vector. The size limits are tested before the work they bound: bytes
// before parsing, the item count before the loop.
base::Result<std::vector<UpdateItem>, UpdateFeedError> parse(const QByteArray& json) {
    if (json.size() > maxBytes) return UpdateFeedError{QStringLiteral("too large")};
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return UpdateFeedError{QStringLiteral("not JSON")};
    const QJsonObject root = doc.object();
    const QJsonValue schema = root.value(QLatin1String("schema"));
    if (!schema.isDouble() || schema.toDouble() != 1) return UpdateFeedError{QStringLiteral("schema is not 1")};
    const QJsonValue items = root.value(QLatin1String("items"));
    if (!items.isArray()) return UpdateFeedError{QStringLiteral("items: not an array")};
    const QJsonArray array = items.toArray();
    if (array.size() > maxItems) return UpdateFeedError{QStringLiteral("too many items")};
    std::vector<UpdateItem> result;
    try {
        for (int i = 0; i < array.size(); ++i) result.push_back(item(array.at(i), i));
    } catch (const Refused& r) {
        return UpdateFeedError{r.reason};
    }
    return result;
}

std::optional<UpdateItem> newestOffer(const std::vector<UpdateItem>& items, const QString& runningVersion,
                                      const QString& skippedVersion) {
    using UpdateBannerLogic::compareVersions;
    const UpdateItem* best = nullptr;
    for (const auto& it : items) {
        if (compareVersions(it.version, runningVersion) <= 0) continue;
        if (!skippedVersion.isEmpty() && compareVersions(it.version, skippedVersion) <= 0) continue;
        if (!best || compareVersions(it.version, best->version) > 0) best = &it;
    }
    if (!best) return std::nullopt;
    return *best;
}

// The signer has to produce these same bytes: a changed label, order or final newline makes
// existing signatures fail. `sha256` is the raw digest and is written here as lowercase hex.
QByteArray signedMessage(const QString& version, std::int64_t length, const QByteArray& sha256) {
    return QByteArrayLiteral("plenwick-update-v1\nversion=") + version.toUtf8() + QByteArrayLiteral("\nlength=") +
           QByteArray::number(qlonglong(length)) + QByteArrayLiteral("\nsha256=") + sha256.toHex() + '\n';
}

// Prefers the download page, then the full notes, then the short notes; nullopt when the item has
// none of them.
std::optional<QUrl> browserPage(const UpdateItem& item) {
    if (item.downloadPage) return item.downloadPage;
    if (item.fullReleaseNotesURL) return item.fullReleaseNotesURL;
    return item.releaseNotesURL;
}

}  // namespace tollbrook::UpdateFeed

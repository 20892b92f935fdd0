/*
 * Reads and edits the desktop's shared bookmark file through GLib's GBookmarkFile. Each public
 * function finds the file in the generic data folder, loads it into a bookmark object of its own,
 * works on that and frees it; no state is kept between calls. The two that change the list write
 * all of it back, so other programs' entries pass through the load and the save. An entry counts
 * as a project of ours only with both our MIME type and our application name, so adding has to set
 * the two things that reading tests.
 */
#include "app/backend/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace plenwick::app {

namespace {

constexpr const char* appName = "Plenwick";
constexpr const char* projectType = "application/x-plenwick-project";

// Empty when Qt can determine no such location; the callers stop there.
QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation); }

// The shared list in `folder`; empty without a folder.
QByteArray listFile(const QString& folder) {
    if (folder.isEmpty()) return {};
    return QFile::encodeName(folder + QStringLiteral("/recently-used.xbel"));
}

// Our project entries: their URIs with the time we last used each.
std::vector<std::pair<std::string, std::int64_t>> ourProjects(GBookmarkFile* bookmarks) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bookmarks, &count);
    for (gsize i = 0; uris && i < count; ++i) {
        // Null when the entry has no MIME type: such an entry is no project, and g_free accepts
        // null.
        gchar* type = g_bookmark_file_get_mime_type(bookmarks, uris[i], nullptr);
        const bool project = type && std::strcmp(type, projectType) == 0;
        g_free(type);
        if (!project || !g_bookmark_file_has_application(bookmarks, uris[i], appName, nullptr)) continue;
        GDateTime* stamp = nullptr;
        // Stays 0, the epoch, when no time can be read, so the entry sorts behind the recently
        // used ones.
        std::int64_t when = 0;
        if (g_bookmark_file_get_application_info(bookmarks, uris[i], appName, nullptr, nullptr, &stamp, nullptr) &&
            stamp)
            when = g_date_time_to_unix(stamp);
        // The URI is copied into a std::string: recentProjects frees the bookmarks before it uses
        // the result.
        out.emplace_back(uris[i], when);
    }
    g_strfreev(uris);
    return out;
}

// Loads the list in `file` into `bookmarks`: true when it was read, or when
// there is none yet (the list starts empty). A list that exists and cannot be
// read belongs to the desktop and every program on it: it is left alone.
bool loadList(GBookmarkFile* bookmarks, const QByteArray& file) {
    GError* error = nullptr;
    if (g_bookmark_file_load_from_file(bookmarks, file.constData(), &error)) return true;
    // Only a file that does not exist counts as an empty list; a refused permission or malformed
    // XML gives false.
    const bool missing = error && error->domain == G_FILE_ERROR && error->code == G_FILE_ERROR_NOENT;
    g_clear_error(&error);
    return missing;
}

// Writes `bookmarks` to `file` whole, through a temporary file renamed over
// it: an interrupted write leaves the old list, never a truncated one.
void saveList(GBookmarkFile* bookmarks, const QByteArray& file) {
    gsize length = 0;
    gchar* data = g_bookmark_file_to_data(bookmarks, &length, nullptr);
    if (!data) return;
    QSaveFile out(QFile::decodeName(file));
    // Without commit() QSaveFile discards its temporary file, so a failed open or a short write
    // leaves the old list in place.
    if (out.open(QIODevice::WriteOnly) && out.write(data, qint64(length)) == qint64(length)) out.commit();
    g_free(data);
}

}  // namespace

QStringList recentProjects(int limit) {
    const QByteArray file = listFile(dataFolder());
    if (file.isEmpty()) return {};
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    g_bookmark_file_load_from_file(bookmarks, file.constData(), nullptr);
    auto entries = ourProjects(bookmarks);
    g_bookmark_file_free(bookmarks);
    // Newest first; the list's own order breaks ties (later added, later listed).
    std::reverse(entries.begin(), entries.end());
    // Stable, to keep the reversed order among equal times: A(5), B(9), C(5) in the file become C,
    // B, A and then B, C, A.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList out;
    for (const auto& [uri, when] : entries) {
        // Counts accepted paths only, so entries skipped below do not use up the limit; a limit of
        // 0 gives an empty list.
        if (out.size() >= limit) break;
        const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(uri));
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isFile() && !out.contains(path)) out << path;
    }
    return out;
}

void clearRecentProjects() {
    const QByteArray file = listFile(dataFolder());
    if (file.isEmpty()) return;
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    // The list is written back below, so a failed load ends here; with no file there is nothing to
    // clear.
    if (g_bookmark_file_load_from_file(bookmarks, file.constData(), nullptr)) {
        bool changed = false;
        for (const auto& [uri, when] : ourProjects(bookmarks)) {
            // Another program may have registered the same file: our registration goes, and the
            // item itself only when no application is left on it.
            g_bookmark_file_remove_application(bookmarks, uri.c_str(), appName, nullptr);
            gchar** apps = g_bookmark_file_get_applications(bookmarks, uri.c_str(), nullptr, nullptr);
            const bool unused = !apps || !apps[0];
            g_strfreev(apps);
            if (unused) g_bookmark_file_remove_item(bookmarks, uri.c_str(), nullptr);
            changed = true;
        }
        if (changed) saveList(bookmarks, file);
    }
    g_bookmark_file_free(bookmarks);
}

void addToRecentlyUsed(const QString& path) {
    const QString folder = dataFolder();
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const QByteArray file = listFile(folder);
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();

    GBookmarkFile* bookmarks = g_bookmark_file_new();
    if (!loadList(bookmarks, file)) {
        g_bookmark_file_free(bookmarks);
        return;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix is in lower case by now, so "SCAN.JPEG" is image/jpeg. An unlisted suffix, or
    // none, falls through to PDF.
    const char* type = suffix == QLatin1String("plenwick")                               ? projectType
                       : suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ? "image/jpeg"
                       : suffix == QLatin1String("png")                                  ? "image/png"
                       : suffix == QLatin1String("heic") || suffix == QLatin1String("heif") ? "image/heif"
                       : suffix == QLatin1String("tif") || suffix == QLatin1String("tiff") ? "image/tiff"
                                                                                          : "application/pdf";
    g_bookmark_file_set_mime_type(bookmarks, uri.constData(), type);
    g_bookmark_file_add_application(bookmarks, uri.constData(), appName, "plenwick %u");
    saveList(bookmarks, file);
    g_bookmark_file_free(bookmarks);
}

}  // namespace plenwick::app

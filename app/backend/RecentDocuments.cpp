#include "app/backend/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <glib.h>

#include <algorithm>
#include <vector>

namespace plenwick::app {

namespace {

constexpr const char* appName = "Plenwick";
constexpr const char* appExec = "plenwick %u";
constexpr const char* projectMime = "application/x-plenwick-project";
constexpr const char* pdfMime = "application/pdf";

struct BookmarkFile {
    GBookmarkFile* file = g_bookmark_file_new();
    ~BookmarkFile() { g_bookmark_file_free(file); }
};

}  // namespace

QString recentlyUsedFile() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/recently-used.xbel");
}

void addRecentDocument(const QString& path) {
    const QString listPath = recentlyUsedFile();
    const QByteArray list = QFile::encodeName(listPath);
    const QByteArray local = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    gchar* uri = g_filename_to_uri(local.constData(), nullptr, nullptr);
    if (!uri) return;
    BookmarkFile bf;
    // A missing or damaged list is started afresh.
    g_bookmark_file_load_from_file(bf.file, list.constData(), nullptr);
    const bool project = path.endsWith(QStringLiteral(".plenwick"), Qt::CaseInsensitive);
    g_bookmark_file_set_mime_type(bf.file, uri, project ? projectMime : pdfMime);
    // Registering the application again bumps its count and marks the item
    // as used now.
    g_bookmark_file_add_application(bf.file, uri, appName, appExec);
    QDir().mkpath(QFileInfo(listPath).absolutePath());
    // GLib writes the list through a temporary file and a rename.
    g_bookmark_file_to_file(bf.file, list.constData(), nullptr);
    g_free(uri);
}

QStringList recentDocuments(int max) {
    QStringList out;
    if (max <= 0) return out;
    BookmarkFile bf;
    if (!g_bookmark_file_load_from_file(bf.file, QFile::encodeName(recentlyUsedFile()).constData(), nullptr))
        return out;
    gsize count = 0;
    gchar** uris = g_bookmark_file_get_uris(bf.file, &count);
    std::vector<std::pair<QString, gint64>> items;
    for (gsize i = 0; i < count; ++i) {
        const char* uri = uris[i];
        if (!g_bookmark_file_has_application(bf.file, uri, appName, nullptr)) continue;
        GDateTime* stamp = nullptr;
        guint times = 0;
        if (!g_bookmark_file_get_application_info(bf.file, uri, appName, nullptr, &times, &stamp, nullptr)) continue;
        const gint64 used = stamp ? g_date_time_to_unix(stamp) * 1000000 + g_date_time_get_microsecond(stamp) : 0;
        gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
        if (!file) continue;
        const QString path = QFile::decodeName(file);
        g_free(file);
        if (QFileInfo::exists(path)) items.emplace_back(path, used);
    }
    g_strfreev(uris);
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [path, used] : items) {
        if (out.size() >= max) break;
        out.push_back(path);
    }
    return out;
}

}  // namespace plenwick::app

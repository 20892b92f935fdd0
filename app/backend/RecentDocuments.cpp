#include "app/backend/RecentDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <glib.h>

namespace plenwick::app {

void addToRecentlyUsed(const QString& path) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const QByteArray file = QFile::encodeName(folder + QStringLiteral("/recently-used.xbel"));
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();

    GBookmarkFile* bookmarks = g_bookmark_file_new();
    g_bookmark_file_load_from_file(bookmarks, file.constData(), nullptr);  // a missing list starts empty
    const QString suffix = QFileInfo(path).suffix().toLower();
    const char* type = suffix == QLatin1String("plenwick")                               ? "application/x-plenwick-project"
                       : suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ? "image/jpeg"
                       : suffix == QLatin1String("png")                                  ? "image/png"
                       : suffix == QLatin1String("heic") || suffix == QLatin1String("heif") ? "image/heif"
                       : suffix == QLatin1String("tif") || suffix == QLatin1String("tiff") ? "image/tiff"
                                                                                          : "application/pdf";
    g_bookmark_file_set_mime_type(bookmarks, uri.constData(), type);
    g_bookmark_file_add_application(bookmarks, uri.constData(), "Plenwick", "plenwick %u");
    g_bookmark_file_to_file(bookmarks, file.constData(), nullptr);
    g_bookmark_file_free(bookmarks);
}

}  // namespace plenwick::app

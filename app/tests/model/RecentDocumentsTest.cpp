// The desktop's recently-used list, in the scratch XDG_DATA_HOME the test
// main sets.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/backend/RecentDocuments.h"

namespace plenwick::app {
namespace {

QString listFile() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/recently-used.xbel"); }

QString readList() {
    QFile f(listFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(RecentDocuments, NotedOnceEachInTheDesktopsList) {
    QFile::remove(listFile());
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a b.plenwick");
    const QString pdf = dir.path() + QStringLiteral("/c.pdf");
    addToRecentlyUsed(a);
    addToRecentlyUsed(pdf);
    addToRecentlyUsed(a);  // used again: still one entry
    const QString xml = readList();
    EXPECT_EQ(xml.count(QStringLiteral("a%20b.plenwick\"")), 1) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("c.pdf\"")), 1);
    EXPECT_TRUE(xml.contains(QStringLiteral("application/x-plenwick-project")));
    EXPECT_TRUE(xml.contains(QStringLiteral("application/pdf")));
    EXPECT_TRUE(xml.contains(QStringLiteral("name=\"Plenwick\"")));
}

// Another program's entry with the given href and application.
QByteArray entry(const char* href, const char* app) {
    return QByteArray("<bookmark href=\"") + href +
           "\" added=\"2026-01-02T10:00:00Z\" modified=\"2026-01-02T10:00:00Z\" visited=\"2026-01-02T10:00:00Z\">"
           "<info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
           "<bookmark:applications><bookmark:application name=\"" +
           app + "\" exec=\"&apos;" + app +
           " %u&apos;\" modified=\"2026-01-02T10:00:00Z\" count=\"1\"/></bookmark:applications>"
           "</metadata></info></bookmark>\n";
}

QByteArray list(const QByteArray& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
           "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n" +
           entries + "</xbel>\n";
}

void writeList(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(listFile()).absolutePath());
    QFile f(listFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray listBytes() {
    QFile f(listFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Other programs' entries survive our additions; a list that cannot be read
// (here one entry with an unescaped "&") is not ours to repair and stays as
// it is, byte for byte, whatever we add or clear.
TEST(RecentDocuments, OtherProgramsEntriesAreNeverLost) {
    const QByteArray others = entry("file:///home/u/notes.txt", "gedit") + entry("file:///home/u/song.ogg", "rhythmbox") +
                              entry("file:///home/u/plan.ods", "localc") + entry("file:///home/u/pic.png", "eog");
    QTemporaryDir dir;
    writeList(list(others));
    addToRecentlyUsed(dir.path() + QStringLiteral("/a.plenwick"));
    const QString readable = QString::fromUtf8(listBytes());
    for (const char* kept : {"notes.txt", "song.ogg", "plan.ods", "pic.png", "a.plenwick"})
        EXPECT_TRUE(readable.contains(QLatin1String(kept))) << kept << "\n" << readable.toStdString();

    const QByteArray damaged = list(entry("file:///home/u/notes.txt", "gedit") +
                                    entry("file:///home/u/R&D.txt", "gedit") + entry("file:///home/u/song.ogg", "rhythmbox") +
                                    entry("file:///home/u/plan.ods", "localc"));
    writeList(damaged);
    addToRecentlyUsed(dir.path() + QStringLiteral("/b.plenwick"));
    EXPECT_EQ(listBytes(), damaged);
    clearRecentProjects();
    EXPECT_EQ(listBytes(), damaged);
    EXPECT_TRUE(recentProjects().isEmpty());
}

// The list is replaced by a new file renamed over it, never rewritten in
// place: a reader (or a crash) mid-write sees the old list or the new one.
TEST(RecentDocuments, TheListIsReplacedWhole) {
    writeList(list(entry("file:///home/u/notes.txt", "gedit")));
    QTemporaryDir dir;
    const QString project = dir.path() + QStringLiteral("/a.plenwick");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(listFile()).constData(), &before), 0);
    addToRecentlyUsed(project);
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(listFile()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_TRUE(QString::fromUtf8(listBytes()).contains(QStringLiteral("notes.txt")));
    EXPECT_TRUE(QFileInfo(listFile()).dir().entryList({QStringLiteral("recently-used.xbel.*")}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace plenwick::app

// The desktop's recently-used list, in the scratch XDG_DATA_HOME the test
// main sets.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

TEST(RecentDocuments, ADamagedListIsStartedAfresh) {
    QDir().mkpath(QFileInfo(listFile()).absolutePath());
    {
        QFile f(listFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<xbel version=\"1.0\"><bookmark href=");
    }
    QTemporaryDir dir;
    addToRecentlyUsed(dir.path() + QStringLiteral("/a.plenwick"));
    const QString xml = readList();
    EXPECT_TRUE(xml.contains(QStringLiteral("/a.plenwick\""))) << xml.toStdString();
}

}  // namespace
}  // namespace plenwick::app

// The desktop's recently-used list, in the scratch XDG_DATA_HOME the test
// main sets.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "app/backend/RecentDocuments.h"

namespace plenwick::app {
namespace {

TEST(RecentDocuments, NotedNewestFirstInTheDesktopsList) {
    const QString list = recentlyUsedFile();
    ASSERT_TRUE(list.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << list.toStdString();
    QFile::remove(list);
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a b.plenwick");
    const QString b = dir.path() + QStringLiteral("/b.plenwick");
    const QString gone = dir.path() + QStringLiteral("/gone.plenwick");
    for (const QString& p : {a, b, gone}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    addRecentDocument(a);
    QThread::msleep(5);
    addRecentDocument(gone);
    QThread::msleep(5);
    addRecentDocument(b);
    EXPECT_EQ(recentDocuments(10), (QStringList{b, gone, a}));
    QFile::remove(gone);
    QThread::msleep(5);
    addRecentDocument(a);  // used again: first
    EXPECT_EQ(recentDocuments(10), (QStringList{a, b}));
    EXPECT_EQ(recentDocuments(1), QStringList{a});

    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(xml.contains(QStringLiteral("a%20b.plenwick")));
    EXPECT_TRUE(xml.contains(QStringLiteral("application/x-plenwick-project")));
    EXPECT_TRUE(xml.contains(QStringLiteral("name=\"Plenwick\"")));
}

TEST(RecentDocuments, ADamagedListIsStartedAfresh) {
    const QString list = recentlyUsedFile();
    QDir().mkpath(QFileInfo(list).absolutePath());
    {
        QFile f(list);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<xbel version=\"1.0\"><bookmark href=");
    }
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a.plenwick");
    {
        QFile f(a);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(recentDocuments(10).isEmpty());
    addRecentDocument(a);
    EXPECT_EQ(recentDocuments(10), QStringList{a});
}

}  // namespace
}  // namespace plenwick::app

// main() for the tests that need a QApplication: the offscreen platform and
// scratch XDG folders, set before Qt starts.
#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString scratch = QDir::tempPath() + QStringLiteral("/tollbrook-tests-%1").arg(QCoreApplication::applicationPid());
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = scratch + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(var, QFile::encodeName(dir));
    }
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // no badge signals leave the test
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plenwick"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.0"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QDir(scratch).removeRecursively();
    return result;
}

// GoogleTest main for the application's tests: a Qt application object for
// the whole run. View tests (PLENWICK_TEST_GUI) get a QApplication on the
// offscreen platform; model tests a bare QCoreApplication.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#ifdef PLENWICK_TEST_GUI
#include <QApplication>
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Every folder the application would use points into a scratch folder.
    static QTemporaryDir home(QDir::tempPath() + QStringLiteral("/plenwick-test-XXXXXX"));
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const QString path = home.path() + QLatin1Char('/') + QString::fromLatin1(var);
        QDir().mkpath(path);
        qputenv(var, QFile::encodeName(path));
    }
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QDir().mkpath(home.path() + QStringLiteral("/runtime"));
        QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path() + QStringLiteral("/runtime")));
    }
    QStandardPaths::setTestModeEnabled(false);
    ::testing::InitGoogleTest(&argc, argv);
#ifdef PLENWICK_TEST_GUI
    if (qEnvironmentVariableIsEmpty("PLENWICK_TEST_DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QCoreApplication::setOrganizationName(QStringLiteral("PlenwickTests"));
    QCoreApplication::setApplicationName(QStringLiteral("Plenwick"));
    return RUN_ALL_TESTS();
}

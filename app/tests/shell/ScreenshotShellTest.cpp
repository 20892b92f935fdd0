// Screenshots of the whole application for review: the court sample at the
// smallest and the usual window size before and after an export, the Bundle
// menu with its Preset submenu, and the Settings window's Titles tab. Runs
// only when PLENWICK_SCREENSHOT_DIR names a folder (run it under Xvfb with
// PLENWICK_TEST_DISPLAY=1 for real fonts).
#include <QDir>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "PlenwickApplication.h"
#include "app/backend/CoreBackend.h"
#include "app/views/SettingsWindow.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

// No model server running: the Titles tab shows its status line.
struct NoServer : TitleService {
    AIAvailability availability() override {
        return AIAvailability::unavailable(AIUnavailableReason::runtimeNotRunning);
    }
};

TEST(Screenshots, CourtSampleExportMenusAndSettings) {
    const QString out = qEnvironmentVariable("PLENWICK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "set PLENWICK_SCREENSHOT_DIR to take screenshots";
    QDir().mkpath(out);
    QTemporaryDir folder;
    AppServices services;  // the real core, real timers
    auto ui = std::make_shared<test::FakeUi>();
    services.ui = ui;
    services.settings = std::make_shared<test::FakeSettings>();
    services.previewFolder = folder.path() + "/preview";
    services.titles = std::make_shared<NoServer>();
    PlenwickApplication app(services, false);
    app.start();
    AppModel& m = *app.model();
    MainWindow* window = app.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    m.loadSample(api::SampleName::court);
    ASSERT_TRUE(m.waitForIdle(60000));
    auto shoot = [&](const QString& name) {
        for (QSize size : {QSize(1040, 640), QSize(1360, 860)}) {
            window->resize(size);
            QTest::qWait(800);  // pages render on worker threads
            EXPECT_TRUE(window->grab().save(out + QStringLiteral("/%1-%2.png").arg(name).arg(size.width())));
        }
    };
    shoot(QStringLiteral("app-court"));

    ui->saveAnswers.push_back(folder.path() + "/exhibit.pdf");
    m.exportBundle();
    ASSERT_TRUE(m.waitForIdle(60000));
    shoot(QStringLiteral("app-exported"));
    app.actions()["preset.exhibitBinder"]->trigger();
    ASSERT_TRUE(m.waitForIdle(60000));
    shoot(QStringLiteral("app-exported-then-preset"));

    QMenu* bundle = app.actions().bundle;
    bundle->popup(window->mapToGlobal(QPoint(120, 30)));
    QTest::qWait(300);
    EXPECT_TRUE(bundle->grab().save(out + QStringLiteral("/app-bundle-menu.png")));
    bundle->close();
    QMenu* presets = app.actions().preset;
    presets->popup(window->mapToGlobal(QPoint(300, 30)));
    QTest::qWait(300);
    EXPECT_TRUE(presets->grab().save(out + QStringLiteral("/app-preset-submenu.png")));
    presets->close();

    app.showSettings();
    SettingsWindow* settings = app.settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    settings->tabs()->setCurrentIndex(0);
    QTest::qWait(300);
    EXPECT_TRUE(settings->grab().save(out + QStringLiteral("/app-settings-titles.png")));
}

}  // namespace
}  // namespace plenwick::app

// Screenshots of the main window for review: the empty state, and the court
// sample built by the real core. Runs only when PLENWICK_SCREENSHOT_DIR names
// a folder (run it under Xvfb with PLENWICK_TEST_DISPLAY=1 for real fonts).
#include <QDir>
#include <QMessageBox>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/backend/CoreBackend.h"
#include "app/model/AppModel.h"
#include "app/views/MainWindow.h"
#include "app/views/PdfPreview.h"
#include "app/views/PreviewPane.h"

namespace plenwick::app {
namespace {

TEST(Screenshots, EmptyStateAndCourtSample) {
    const QString out = qEnvironmentVariable("PLENWICK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "set PLENWICK_SCREENSHOT_DIR to take screenshots";
    QDir().mkpath(out);
    QTemporaryDir folder;
    AppServices services;
    services.build = makeCoreBuildBackend();
    services.sources = makeCoreSourceBackend();
    services.previewFolder = folder.path();
    AppModel model(false, services);
    MainWindow window(&model);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(model.waitForIdle(30000));
    QTest::qWait(200);
    EXPECT_TRUE(window.grab().save(out + QStringLiteral("/empty-state.png")));

    model.loadSample(api::SampleName::court);
    // Only the sample's drawing is awaited, so the picture shows its build.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.drawingSample(); }, 30000));
    QTest::qWait(100);
    EXPECT_TRUE(window.grab().save(out + QStringLiteral("/court-building.png")));
    ASSERT_TRUE(model.waitForIdle(60000));
    ASSERT_NE(window.previewPane(), nullptr);
    ASSERT_NE(window.previewPane()->preview()->document(), nullptr);
    model.setNotice(QStringLiteral("Saved \u201CHearing Bundle.pdf\u201D: 61 pages, nothing to check."));
    QTest::qWait(800);  // pages render on worker threads
    EXPECT_TRUE(window.grab().save(out + QStringLiteral("/court-sample.png")));

    model.jumpToPage(model.plan()->documents.at(2).firstPage);
    model.setWarnings(
        {{Warning::Kind::plan, std::nullopt, {}, {},
          "Witness statement of A. Smith: page 3 has a filled-in field that can\u2019t be drawn."},
         {Warning::Kind::plan, std::nullopt, {}, {}, "Exhibit AS-1: the document\u2019s own bookmarks were left out."}});
    model.setError(QStringLiteral("Couldn't add scan.heic (not a readable image)."));
    QTest::qWait(800);
    EXPECT_TRUE(window.grab().save(out + QStringLiteral("/court-sample-jump.png")));
    ASSERT_NE(window.errorAlert(), nullptr);
    EXPECT_TRUE(window.errorAlert()->grab().save(out + QStringLiteral("/error-alert.png")));
    window.errorAlert()->close();

    // The status line, the notice, the warnings and the Details box at the
    // window's smallest and usual sizes.
    model.setNotice(QStringLiteral("No documents changed. 2 can\u2019t be found: use Locate\u2026 on each."));
    for (QSize size : {QSize(1040, 640), QSize(1360, 860)}) {
        window.resize(size);
        QTest::qWait(800);
        EXPECT_TRUE(window.grab().save(out + QStringLiteral("/court-%1.png").arg(size.width())));
    }
    window.presetMenu()->popup(window.mapToGlobal(QPoint(250, 30)));
    QTest::qWait(300);
    EXPECT_TRUE(window.presetMenu()->grab().save(out + QStringLiteral("/preset-menu.png")));
}

}  // namespace
}  // namespace plenwick::app

// Screenshots for review of the texts made readable: the sidebar with a
// selected row, the empty fields' example texts, Settings ▸ Titles with two
// refused addresses, Settings ▸ More Apps and the More Apps window, at the
// main window's smallest and usual sizes. Runs only when
// PLENWICK_SCREENSHOT_DIR names a folder (under Xvfb with
// PLENWICK_TEST_DISPLAY=1 for real fonts).
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/model/AppModel.h"
#include "app/views/MainWindow.h"
#include "app/views/SettingsWindow.h"
#include "quorvane/MoreAppsListView.h"
#include "quorvane/MoreAppsWindow.h"
#include "support/Fakes.h"
#include "ViewHarness.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

TEST(Screenshots, ReadableTextsAndRefusedAddresses) {
    const QString out = qEnvironmentVariable("PLENWICK_SCREENSHOT_DIR");
    // An unset variable reads as an empty string, so unset and empty both skip, before any window
    // is built.
    if (out.isEmpty()) GTEST_SKIP() << "set PLENWICK_SCREENSHOT_DIR to take screenshots";
    QDir().mkpath(out);
    // Gives the same refusal whatever the address, so the status text differs only by what is
    // typed in the field below.
    struct Titles : TitleService {
        AIAvailability availability() override {
            return AIAvailability::unavailable(AIUnavailableReason::addressNotLocal);
        }
    };
    test::ViewHarness h(false, std::make_shared<Titles>());
    AppModel& model = *h.model;
    auto& timers = h.timers;
    BundleProject p = model.project();
    // Emptied so that the fields show their example texts.
    p.cover.title.clear();
    p.cover.date.clear();
    for (const char* title : {"Claim form", "Witness statement of A. Smith", "Exhibit AS-1"}) {
        BundleDocument d;
        d.title = title;
        d.fileName = std::string(title) + ".pdf";
        d.pageCount = 3;
        p.sections.back().documents.push_back(d);
    }
    model.setProject(p);
    // The harness's timers move only by hand: what falls due within 350 ms has to fire before the
    // wait for idle can see it through.
    timers->advance(350ms);
    ASSERT_TRUE(model.waitForIdle(10000));
    model.setSelection(model.project().sections.back().documents.at(1).id);
    // Set after the selection, so the picture has both a selected sidebar row and the bundle's own
    // fields.
    model.setInspectorTab(InspectorTab::bundle);

    MainWindow window(&model);
    const auto moreApps = quorvane::MoreAppsConfig::make("plenwick", std::nullopt, true, std::nullopt, false);
    // The lambda holds moreApps by reference, so moreApps must be declared before the window that
    // calls it and outlive it.
    SettingsWindow settings(&model, [&](QWidget* parent) { return new quorvane::MoreAppsListView(moreApps, parent); });
    // The width goes into each file name, which keeps the second round from overwriting the first:
    // readable-main-1040.png, then readable-main-1360.png.
    for (QSize size : {QSize(1040, 640), QSize(1360, 860)}) {
        const QString at = QString::number(size.width());
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTest::qWait(400);
        EXPECT_TRUE(window.grab().save(out + QStringLiteral("/readable-main-%1.png").arg(at)));

        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        settings.tabs()->setCurrentIndex(settings.tabTags().indexOf(QStringLiteral("titles")));
        int n = 0;
        // The first is refused for its host, the second for its port, 99999 being above 65535; n
        // numbers their pictures 1 and 2 at each size.
        for (const char* address : {"http://192.168.1.10:8080", "http://localhost:99999"}) {
            settings.serverField()->setText(QString::fromUtf8(address));
            // setText alone doesn't send this signal, which Qt emits on Return or loss of focus,
            // so the test sends it to have the address taken.
            emit settings.serverField()->editingFinished();
            QTest::qWait(150);
            EXPECT_TRUE(settings.grab().save(out + QStringLiteral("/readable-titles-%1-%2.png").arg(at).arg(++n)));
        }
        settings.tabs()->setCurrentIndex(settings.tabTags().indexOf(QStringLiteral("more")));
        QTest::qWait(200);
        EXPECT_TRUE(settings.grab().save(out + QStringLiteral("/readable-settings-more-%1.png").arg(at)));
        settings.hide();
    }
    // Taken once, outside the loop, since its size doesn't follow the main window's.
    quorvane::MoreAppsWindow more(moreApps);
    more.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&more));
    QTest::qWait(200);
    EXPECT_TRUE(more.grab().save(out + QStringLiteral("/readable-more-apps.png")));
}

}  // namespace
}  // namespace plenwick::app

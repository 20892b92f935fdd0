// Pictures of the bar in each stage inside a plain main window, of its
// popover and of the standard dialogs, for looking at (written under the
// build's test-tmp folder). Each also checks that the bar was drawn.
#include "tollbrook/StandardUserDriver.h"
#include "tollbrook/UpdateBanner.h"
#include "tollbrook/UpdateBannerHost.h"
#include "tollbrook/UpdateBannerView.h"
#include "tollbrook/UpdateBannerController.h"

#include "lintelworks/PackageLanguage.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace tollbrook;

namespace {

// QDir::mkpath also succeeds when the folder already exists, so each save can call this again. Its
// result is dropped; a folder that could not be made shows up as a failed write in save().
QString shotFolder() {
    const QString dir = QStringLiteral(PLENWICK_TEST_TMP) + QStringLiteral("/tollbrook-shots");
    QDir().mkpath(dir);
    return dir;
}

// The .png suffix picks the image format. A null pixmap ends only this helper, because ASSERT
// returns from the function it stands in; the calling test goes on, already marked as failed.
void save(const QPixmap& p, const QString& name) {
    ASSERT_FALSE(p.isNull());
    EXPECT_TRUE(p.save(shotFolder() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

}  // namespace

TEST(Screenshots, BarInEachStage) {
    LauncherBadge badge(false);
    UpdateBanner banner(&badge);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Plenwick"));
    window.menuBar()->addMenu(QStringLiteral("File"));
    window.menuBar()->addMenu(QStringLiteral("Help"));
    window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("Build Bundle"));
    auto* content = new QLabel(QStringLiteral("Main window content"));
    content->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(content);
    window.resize(900, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Stage {
        const char* name;
        UpdateBannerStage stage;
        QString notes;
        int width;
    };
    // The last two rows share stage and notes and differ only in width, 560 against 720, so their
    // pictures show how the bar copes with less room than 900.
    const Stage stages[] = {
        {"not-downloaded", UpdateBannerStage::notDownloaded, QStringLiteral("• Faster exports\n• Fixed tab labels"), 900},
        {"downloaded-no-notes", UpdateBannerStage::downloaded, QString(), 900},
        {"installing", UpdateBannerStage::installing, QStringLiteral("• Faster exports"), 900},
        {"narrow", UpdateBannerStage::notDownloaded, QStringLiteral("• Faster exports"), 560},
        {"middle", UpdateBannerStage::notDownloaded, QStringLiteral("• Faster exports"), 720},
    };
    for (const auto& s : stages) {
        window.resize(s.width, 360);
        // One banner goes through the rows without being withdrawn in between, so each show() also
        // has to replace the content of the one before.
        banner.show({QStringLiteral("Plenwick"), QStringLiteral("1.3"), QStringLiteral("1.2.0"), s.notes,
                     QUrl(QStringLiteral("https://example.org/notes")), s.stage},
                    nullptr);
        // Resizing and showing leave layout and paint events waiting; they are run before the grab
        // so that the picture holds the settled layout.
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_TRUE(banner.host().view());
        EXPECT_TRUE(banner.host().view()->isVisible());
        save(window.grab(), QStringLiteral("bar-%1").arg(QString::fromLatin1(s.name)));
    }

    // In Spanish.
    QLocale::setDefault(QLocale(QStringLiteral("es_ES")));
    // The language is reset after the default locale has changed, so that the next texts are
    // looked up under the new one. The same pair of calls in the same order undoes it below; the
    // default locale belongs to the whole process and would otherwise carry over into the popover
    // picture and later tests.
    lintelworks::resetPackageLanguageForTests();
    window.resize(900, 360);
    banner.show({QStringLiteral("Plenwick"), QStringLiteral("1.3"), QStringLiteral("1.2.0"), QStringLiteral("• Más rápido"),
                 std::nullopt, UpdateBannerStage::notDownloaded},
                nullptr);
    QApplication::processEvents();
    save(window.grab(), QStringLiteral("bar-spanish"));
    QLocale::setDefault(QLocale::c());
    lintelworks::resetPackageLanguageForTests();

    // The popover, drawn onto a picture of the window below its button.
    window.resize(900, 360);
    banner.show({QStringLiteral("Plenwick"), QStringLiteral("1.3"), QStringLiteral("1.2.0"),
                 QStringLiteral("Faster exports of large bundles.\n• Tab labels no longer overlap\n• New page-number "
                                "styles for exhibits and a much longer line that has to wrap inside the popover"),
                 QUrl(QStringLiteral("https://example.org/notes")), UpdateBannerStage::notDownloaded},
                nullptr);
    QApplication::processEvents();
    UpdateBannerView* view = banner.host().view();
    view->openNotes();
    ASSERT_TRUE(view->showNotes());
    QApplication::processEvents();
    save(view->popover()->grab(), QStringLiteral("popover"));
    // The window is declared after the banner and is therefore destroyed first, so the bar is
    // taken down while its window still exists.
    banner.withdraw();
}

// One driver runs through the steps and no dialog is answered, so each step has to put its own
// dialog in the place of the previous one. That is why current() is read right after the step.
TEST(Screenshots, StandardDialogs) {
    StandardUserDriver driver(QStringLiteral("Plenwick"), QStringLiteral("1.2.0"));
    UpdateItem item;
    item.version = QStringLiteral("1.3.0");
    item.displayVersion = QStringLiteral("1.3");
    item.description = QStringLiteral("<ul><li>Faster exports</li><li>Fixed tab labels</li></ul>");
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"permission", [&] { driver.showUpdatePermissionRequest([](bool) {}); }},
        {"checking", [&] { driver.showUserInitiatedUpdateCheck([] {}); }},
        {"found", [&] { driver.showUpdateFound(item, {true, 0}, [](UpdateReply) {}); }},
        {"downloading",
         [&] {
             // The calls follow the order of a real download: start, total size, then a part of
             // the data. 30 of 80 million bytes is 37.5 percent, so the picture shows a download
             // under way.
             driver.showDownloadInitiated([] {});
             driver.showDownloadDidReceiveExpectedContentLength(80'000'000);
             driver.showDownloadDidReceiveDataOfLength(30'000'000);
         }},
        {"found-information-only",
         [&] {
             UpdateItem info = item;
             info.informationOnly = true;
             driver.showUpdateFound(info, {true, 0}, [](UpdateReply) {});
         }},
        {"ready", [&] { driver.showReadyToInstallAndRelaunch([](UpdateReply) {}); }},
        {"error", [&] { driver.showUpdaterError({QStringLiteral("The update server could not be reached.")}, [] {}); }},
        {"installed-without-restart", [&] { driver.showUpdateInstalledAndRelaunched(false, [] {}); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        QDialog* d = driver.current();
        ASSERT_TRUE(d) << name;
        EXPECT_TRUE(UpdateBannerHost::isUpdaterWindow(d)) << name;
        QApplication::processEvents();
        save(d->grab(), QStringLiteral("dialog-%1").arg(QString::fromLatin1(name)));
    }
    driver.dismissUpdateInstallation();
}

TEST(Screenshots, ManualCheckAlert) {
    UpdaterConfig config;
    config.appName = QStringLiteral("Plenwick");
    config.runningVersion = QStringLiteral("1.2.0");
    LauncherBadge badge(false);
    UpdateBanner banner(&badge);
    // A null transport and driver are enough here, because the test only calls makeAlert() and
    // never starts a check.
    Updater updater(config, nullptr, nullptr, banner);
    const auto box = updater.makeAlert(QStringLiteral("Couldn’t check for updates"),
                                       QStringLiteral("Check your internet connection and try again. Plenwick also "
                                                      "checks on its own about once a day."));
    // show() returns at once, where exec() would wait for a click that never comes.
    box->show();
    QApplication::processEvents();
    save(box->grab(), QStringLiteral("alert-manual-check"));
}

// The bar's user driver: which found updates go to the bar, what the bar's
// answers become, centring after an install from the bar, and the layer's
// own dismissal.
#include "support/RecordingDriver.h"
#include "tollbrook/StandardUserDriver.h"
#include "tollbrook/UpdateBannerController.h"
#include "tollbrook/UpdateBannerHost.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tollbrook;
using tollbrook::test::RecordingDriver;

namespace {

// Puts the driver under test between a real banner and a recording standard driver. A test calls
// the driver as the update layer would, then reads both sides: the banner's offer and the badge on
// one, standard->calls on the other, with the answers given to the layer in replies. The badge is
// declared before the banner that takes its address, and the banner before the driver that is
// built on it, so they are destroyed in the reverse order.
struct DriverFixture : ::testing::Test {
    LauncherBadge badge{false};
    UpdateBanner banner{&badge};
    // Not owned: it points into the object the driver took over in the constructor, and dangles
    // once the driver is reset.
    RecordingDriver* standard = nullptr;
    std::unique_ptr<UpdateBannerUserDriver> driver;
    std::vector<UpdateReply> replies;

    DriverFixture() {
        auto owned = std::make_unique<RecordingDriver>();
        // Taken before the move below, which leaves owned empty.
        standard = owned.get();
        driver = std::make_unique<UpdateBannerUserDriver>(banner, std::move(owned));
    }
    void TearDown() override {
        // The driver goes first, while the banner it was built on and the replies vector its
        // callbacks write to still exist. Left to member destruction, replies would go before the
        // driver, being declared after it.
        driver.reset();
        // Closes whatever the test left open, so that the next test does not find a stray visible
        // window when the banner looks for one to attach to.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QApplication::processEvents();
    }
    // Shows a main window and waits until it is really on screen, since the tests compare frame
    // positions. The default size is one the banner accepts as a host; RoutesFoundUpdates passes
    // 300 by 120 to get one it does not.
    std::unique_ptr<QMainWindow> window(QSize size = {900, 600}) {
        auto w = std::make_unique<QMainWindow>();
        w->setCentralWidget(new QWidget);
        w->resize(size);
        w->move(100, 80);
        w->show();
        w->activateWindow();
        // EXPECT and not ASSERT: the ASSERT macros return without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }
    // The two versions differ on purpose, "1.3.0" and "1.3", so a test can tell whether the
    // internal or the displayed one was used.
    static UpdateItem item(bool critical = false, bool informationOnly = false) {
        UpdateItem it;
        it.version = QStringLiteral("1.3.0");
        it.displayVersion = QStringLiteral("1.3");
        it.critical = critical;
        it.informationOnly = informationOnly;
        it.description = QStringLiteral("<p>Faster</p>");
        return it;
    }
    // Collects each answer in replies in the order it comes, so a missing answer and a doubled one
    // both show up as a wrong size.
    void found(const UpdateItem& it, bool userInitiated) {
        driver->showUpdateFound(it, {userInitiated, 0}, [this](UpdateReply r) { replies.push_back(r); });
    }
};

}  // namespace

using BannerDriver = DriverFixture;

// Each row gives one found update and checks that it lands in exactly one place, the bar or the
// standard interface. The rows share one driver, so each must end its cycle before the next
// begins.
TEST_F(BannerDriver, RoutesFoundUpdates) {
    struct Case {
        const char* name;
        bool userInitiated, critical, informationOnly, enabled, attaches, withWindow;
        // toBanner also gives the count expected of the standard driver, 0 when true and 1 when
        // false. badge is apart from it: a scheduled update marks the launcher even when the
        // standard interface shows it, and only the user-initiated row leaves the badge bare.
        bool toBanner, badge;
    };
    // The first row is the baseline, and the next five change one condition each. The last changes
    // two: like "no eligible window" it has no window to host the bar, but with attaching off none
    // is needed, so the banner takes the update all the same.
    const Case cases[] = {
        {"scheduled, ordinary", false, false, false, true, true, true, true, true},
        {"user-initiated", true, false, false, true, true, true, false, false},
        {"scheduled, critical", false, true, false, true, true, true, false, true},
        {"scheduled, information only", false, false, true, true, true, true, false, true},
        {"no eligible window", false, false, false, true, true, false, false, true},
        {"banner disabled", false, false, false, false, true, true, false, true},
        {"not attaching, no window", false, false, false, true, false, false, true, true},
    };
    for (const auto& c : cases) {
        // Rows without a window still open one, of 300 by 120. What they check is therefore that
        // the banner turns down a window too small for it, not merely that it copes with an empty
        // screen.
        std::unique_ptr<QMainWindow> w = c.withWindow ? window() : std::unique_ptr<QMainWindow>(window({300, 120}));
        banner.setEnabled(c.enabled);
        banner.setAttachesToWindows(c.attaches);
        // The recorder keeps calls across rows; cleared here, the count of "found" is this row's
        // alone.
        standard->calls.clear();
        found(item(c.critical, c.informationOnly), c.userInitiated);
        EXPECT_EQ(driver->isHolding(), c.toBanner) << c.name;
        EXPECT_EQ(banner.offer().has_value(), c.toBanner) << c.name;
        EXPECT_EQ(standard->count("found"), c.toBanner ? 0 : 1) << c.name;
        EXPECT_EQ(badge.label() == QStringLiteral("1"), c.badge) << c.name;
        if (c.toBanner) {
            // With attaching off the offer is held but no window hosts it, so the host's window
            // must be null although toBanner is true.
            EXPECT_EQ(banner.host().window() != nullptr, c.attaches) << c.name;
            // The bar gets the displayed version, not "1.3.0", and the notes with their markup
            // taken off: "<p>Faster</p>" becomes "Faster".
            EXPECT_EQ(banner.offer()->version, "1.3");
            EXPECT_EQ(banner.offer()->notes, "Faster");
        }
        driver->dismissUpdateInstallation();  // the layer ends the cycle
        EXPECT_FALSE(banner.offer()) << c.name;
        EXPECT_FALSE(badge.label()) << c.name;
        w->close();
    }
    banner.setEnabled(true);
    banner.setAttachesToWindows(true);
    EXPECT_TRUE(replies.empty());  // dismissal answers nothing
}

// Choosing install in the bar stores the frame of the window that hosted it. The bar is gone by
// the time the progress windows open, so the stored frame is what they are centred on until the
// cycle is dismissed.
TEST_F(BannerDriver, InstallFromTheBarCentresTheProgressDialogs) {
    auto w = window();
    found(item(), false);
    banner.choose(UpdateBannerChoice::install);
    EXPECT_EQ(replies, std::vector{UpdateReply::install});
    // Must hold before the next line dereferences the frame.
    ASSERT_TRUE(driver->installFrame());
    EXPECT_EQ(*driver->installFrame(), w->frameGeometry());

    // The standard interface's progress window, when it comes, stands centred on that frame.
    QDialog progress;
    UpdateBannerHost::markAsUpdaterWindow(&progress);
    progress.resize(300, 100);
    // The recorder shows nothing itself, so this dialog plays the progress window. Moving it to
    // the corner at each call undoes the centring of the step before, so every step has to centre
    // it afresh.
    standard->onCall = [&](const QString& name) {
        if (name == "download" || name == "extracting" || name == "ready") {
            progress.show();
            progress.move(0, 0);
        }
    };
    for (int step = 0; step < 3; ++step) {
        if (step == 0) driver->showDownloadInitiated([] {});
        if (step == 1) driver->showDownloadDidStartExtractingUpdate();
        if (step == 2) driver->showReadyToInstallAndRelaunch([](UpdateReply) {});
        const QRect f = progress.frameGeometry();
        // Leaving decorations aside, a 900 by 600 window at (100, 80) has its centre at (549,
        // 379), which puts a 300 by 100 dialog at (400, 330). The vertical check allows one pixel,
        // because two heights that differ by an odd number cannot share a centre exactly.
        EXPECT_EQ(f.center().x() - w->frameGeometry().center().x(), 0) << step;
        EXPECT_LE(std::abs(f.center().y() - w->frameGeometry().center().y()), 1) << step;
    }
    driver->dismissUpdateInstallation();
    EXPECT_FALSE(driver->installFrame());
}

// Help ▸ Check for Updates… goes to the standard windows, not the bar: each
// of them stands centred on the main window too, not on the screen.
TEST_F(BannerDriver, WindowsOfACheckFromTheMenuStandOverTheMainWindow) {
    auto w = window();
    QDialog shown;
    UpdateBannerHost::markAsUpdaterWindow(&shown);
    shown.resize(300, 100);
    // Unlike the install test, this shows the dialog for any call, so a step that fails to centre
    // is caught whatever name it records.
    standard->onCall = [&](const QString&) {
        shown.show();
        shown.move(0, 0);
    };
    const UpdateError none{};
    // Nothing runs until the loop calls it. The steps do not form one real cycle: they go through
    // the same driver one after another with no dismissal between them, so placing a window must
    // not depend on what came before.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"checking", [&] { driver->showUserInitiatedUpdateCheck([] {}); }},
        {"found", [&] { found(item(), true); }},
        {"notFound", [&] { driver->showUpdateNotFound(none, [] {}); }},
        {"error", [&] { driver->showUpdaterError(none, [] {}); }},
        {"download", [&] { driver->showDownloadInitiated([] {}); }},
        {"ready", [&] { driver->showReadyToInstallAndRelaunch([](UpdateReply) {}); }},
        {"installed", [&] { driver->showUpdateInstalledAndRelaunched(true, [] {}); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        const QRect f = shown.frameGeometry();
        EXPECT_EQ(f.center().x() - w->frameGeometry().center().x(), 0) << name;
        EXPECT_LE(std::abs(f.center().y() - w->frameGeometry().center().y()), 1) << name;
    }
    // No install frame was stored at any point, so the positions above came from the main window
    // itself.
    EXPECT_FALSE(driver->installFrame());
}

// Both choices pass an answer to the layer and let go of the update, but store no frame, since no
// progress window follows them.
TEST_F(BannerDriver, LaterAndSkipAnswerWithoutCentring) {
    auto w = window();
    for (auto [choice, reply] : {std::pair{UpdateBannerChoice::later, UpdateReply::dismiss},
                                 std::pair{UpdateBannerChoice::skip, UpdateReply::skip}}) {
        // Each pass starts empty, so the comparison below proves exactly one answer. The skip of
        // the second pass stays in the vector, which is the single entry the last check counts.
        replies.clear();
        found(item(), false);
        banner.host().view();
        banner.choose(choice);
        EXPECT_EQ(replies, std::vector{reply});
        EXPECT_FALSE(driver->installFrame());
        EXPECT_FALSE(driver->isHolding());
    }
    // Nothing held: resolve does nothing.
    driver->resolve(UpdateBannerChoice::install);
    EXPECT_EQ(replies.size(), 1u);
}

// A held update can change hands: the bar drops it, and the standard interface gets the item
// together with the layer's reply callback, which is still unanswered.
TEST_F(BannerDriver, UpdateInFocusMovesTheUpdateToTheStandardInterface) {
    auto w = window();
    found(item(), false);
    ASSERT_TRUE(banner.host().window());
    driver->showUpdateInFocus();
    EXPECT_FALSE(banner.offer());
    EXPECT_FALSE(banner.host().window());
    // Compares the whole list, so the order counts too: the standard interface must have the
    // update before it is asked to bring it forward.
    EXPECT_EQ(standard->calls, QStringList({"found", "inFocus"}));
    ASSERT_TRUE(standard->foundItem);
    EXPECT_EQ(standard->foundItem->version, "1.3.0");
    // The standard interface now holds the reply.
    standard->foundReply(UpdateReply::skip);
    // Exactly one answer, the one just given, so the handover itself answered nothing.
    EXPECT_EQ(replies, std::vector{UpdateReply::skip});

    // With nothing held it goes straight to the standard interface.
    driver->showUpdateInFocus();
    EXPECT_EQ(standard->count("inFocus"), 2);
}

// Works the real dialogs by key and mouse. The replies pile up over the whole test, so an extra
// answer from one dialog shows in a later count.
TEST(StandardDialogs, AnswerOncePerDialog) {
    StandardUserDriver dialogs(QStringLiteral("Plenwick"), QStringLiteral("1.2.0"));
    UpdateItem it;
    it.version = QStringLiteral("1.3.0");
    it.displayVersion = QStringLiteral("1.3");
    std::vector<UpdateReply> replies;
    // Asks for the current dialog at each call, so it follows the test from one dialog to the
    // next. There must be one open; a title that no button has gives null.
    auto button = [&](const QString& title) -> QPushButton* {
        for (auto* b : dialogs.current()->findChildren<QPushButton*>())
            if (b->text() == title) return b;
        return nullptr;
    };

    dialogs.showUpdateFound(it, {true, 0}, [&](UpdateReply r) { replies.push_back(r); });
    ASSERT_TRUE(dialogs.current());
    QTest::keyClick(dialogs.current(), Qt::Key_Escape);  // closing the window is "later"
    EXPECT_EQ(replies, std::vector{UpdateReply::dismiss});

    dialogs.showUpdateFound(it, {true, 0}, [&](UpdateReply r) { replies.push_back(r); });
    QTest::keyClick(dialogs.current(), Qt::Key_Return);  // the default button installs
    EXPECT_EQ(replies.back(), UpdateReply::install);
    // Two dialogs, two answers. If the window closing after the install button also counted as
    // "later", there would be three.
    EXPECT_EQ(replies.size(), 2u);

    it.informationOnly = true;
    dialogs.showUpdateFound(it, {true, 0}, [&](UpdateReply r) { replies.push_back(r); });
    ASSERT_TRUE(button("Open Download Page"));
    // Why it is information only: a copy that is not the package manager's is not told to use it.
    auto* message = dialogs.current()->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->text().contains("does not install updates itself")) << message->text().toStdString();
    {
        // The third argument marks a copy that the package manager looks after, and changes the
        // explanation. The scope ends this second driver before the test goes back to the first
        // one's dialog, which is still open.
        StandardUserDriver packaged(QStringLiteral("Plenwick"), QStringLiteral("1.2.0"), true);
        packaged.showUpdateFound(it, {true, 0}, [](UpdateReply) {});
        EXPECT_TRUE(packaged.current()->findChild<QLabel*>(QStringLiteral("message"))->text().contains("package manager"));
    }
    QTest::mouseClick(button("Skip This Version"), Qt::LeftButton);
    EXPECT_EQ(replies.back(), UpdateReply::skip);
    EXPECT_FALSE(dialogs.current());

    // Optional, so that a question left unanswered is not taken for a "no".
    std::optional<bool> allowed;
    dialogs.showUpdatePermissionRequest([&](bool yes) { allowed = yes; });
    QTest::mouseClick(button("Check Automatically"), Qt::LeftButton);
    EXPECT_EQ(allowed, true);

    int cancels = 0;
    dialogs.showDownloadInitiated([&] { ++cancels; });
    QTest::mouseClick(button("Cancel"), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    // The end of a cycle closes a progress dialog but leaves an error to be read.
    dialogs.showDownloadInitiated([] {});
    dialogs.dismissUpdateInstallation();
    EXPECT_FALSE(dialogs.current());
    dialogs.showUpdaterError({QStringLiteral("x")}, [] {});
    dialogs.dismissUpdateInstallation();
    EXPECT_TRUE(dialogs.current());
}

// Installed with the new copy to start: the application quits next, and its
// question may keep it running on the old version. No message may then say
// that the new version runs; the progress goes and the cycle ends at once.
// Installed without a new copy starting: the message says when it starts.
TEST(StandardDialogs, AnInstalledUpdateNeverClaimsToRunBeforeItStarts) {
    StandardUserDriver dialogs(QStringLiteral("Plenwick"), QStringLiteral("0.1"));
    UpdateItem it;
    it.version = QStringLiteral("0.2");
    it.displayVersion = QStringLiteral("0.2");
    // The call that reports the installation carries no version, so the "0.2" expected in the
    // message below has to be remembered from this item.
    dialogs.showUpdateFound(it, {true, 0}, [](UpdateReply) {});
    // Reads the labels of every visible top-level window and not only the current dialog, so a
    // claim made in some other window is found too. The line breaks keep the texts of two labels
    // from joining into a false match.
    const auto shownTexts = [&] {
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                for (auto* label : w->findChildren<QLabel*>()) texts << label->text();
        return texts.join(QLatin1Char('\n'));
    };

    dialogs.showInstallingUpdate(false, [] {});
    int acknowledged = 0;
    dialogs.showUpdateInstalledAndRelaunched(true, [&] { ++acknowledged; });
    // Acknowledged within the call, with no key pressed: there is no dialog to wait for.
    EXPECT_EQ(acknowledged, 1);
    EXPECT_FALSE(dialogs.current());
    EXPECT_FALSE(shownTexts().contains("version")) << shownTexts().toStdString();
    EXPECT_FALSE(shownTexts().contains("updated")) << shownTexts().toStdString();

    dialogs.showInstallingUpdate(false, [] {});
    dialogs.showUpdateInstalledAndRelaunched(false, [&] { ++acknowledged; });
    ASSERT_TRUE(dialogs.current());
    // Still 1 from the first half: this time the message is open, and the acknowledgement waits
    // until the user closes it with Return.
    EXPECT_EQ(acknowledged, 1);
    const QString shown = shownTexts();
    EXPECT_TRUE(shown.contains("Version 0.2 starts the next time you open Plenwick.")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("is now at version")) << shown.toStdString();
    QTest::keyClick(dialogs.current(), Qt::Key_Return);
    EXPECT_EQ(acknowledged, 2);
}

// A dialog's title and message quote the feed and system errors: shown as
// they stand, markup as text, without direction controls.
TEST(StandardDialogs, OutsideTextShowsAsItStands) {
    StandardUserDriver dialogs(QStringLiteral("Plenwick"), QStringLiteral("1.2.0"));
    UpdateItem it;
    it.version = QStringLiteral("1.3.0");
    // U+202E makes the text after it run right to left. The feed reader refuses a display version
    // with markup or this character, so the item is built by hand to test what the dialogs do by
    // themselves.
    it.displayVersion = QStringLiteral("<b>x</b>\u202e");
    it.informationOnly = true;
    dialogs.showUpdateFound(it, {true, 0}, [](UpdateReply) {});
    ASSERT_TRUE(dialogs.current());
    for (const char* name : {"title", "message"}) {
        auto* label = dialogs.current()->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_TRUE(label) << name;
        // A QLabel left at its automatic format would take "<b>x</b>" for rich text and hide the
        // tags.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        EXPECT_FALSE(label->text().contains(QChar(0x202E))) << name;
    }
    auto* message = dialogs.current()->findChild<QLabel*>(QStringLiteral("message"));
    EXPECT_TRUE(message->text().contains("Plenwick <b>x</b> is available")) << message->text().toStdString();
    dialogs.showUpdaterError({QStringLiteral("<b>Disk</b> \u202efull")}, [] {});
    auto* error = dialogs.current()->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_TRUE(error->text().contains("<b>Disk</b> full")) << error->text().toStdString();
}

TEST(BannerDriverPlacement, PermissionQuestionOpensOverTheApplicationsWindow) {
    // Files given at launch: the main window is up but not yet active when
    // the first-launch question comes.
    LauncherBadge badge{false};
    UpdateBanner banner{&badge};
    UpdateBannerUserDriver driver(banner, std::make_unique<StandardUserDriver>(QStringLiteral("Plenwick"),
                                                                               QStringLiteral("1.0")));
    QMainWindow main;
    main.setCentralWidget(new QWidget);
    main.resize(560, 420);  // inside the small test screen
    main.move(120, 90);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // With no active window, the driver has to find the main window among the open ones.
    QApplication::setActiveWindow(nullptr);
    driver.showUpdatePermissionRequest([](bool) {});
    // The cast holds because the driver was built above with a StandardUserDriver.
    QDialog* question = static_cast<StandardUserDriver&>(driver.standard()).current();
    ASSERT_TRUE(question);
    ASSERT_TRUE(question->windowHandle());
    // The transient parent is what tells the window system to keep the question above the main
    // window; position alone would not.
    EXPECT_EQ(question->windowHandle()->transientParent(), main.windowHandle());
    const QPoint off = question->frameGeometry().center() - main.frameGeometry().center();
    // Horizontal and vertical offset added together, so 4 pixels of slack in all.
    EXPECT_LE(off.manhattanLength(), 4);
    // No fixture cleans up here, so the question is closed while the driver and the main window
    // still exist.
    question->close();
}

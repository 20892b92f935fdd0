// The banner's state, the bar and its popover, and the host that moves the
// bar between windows, under the offscreen platform.
#include "tollbrook/Texts.h"
#include "tollbrook/UpdateBanner.h"
#include "tollbrook/UpdateBannerHost.h"
#include "tollbrook/UpdateBannerView.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace tollbrook;
using A = UpdateBannerAction;

namespace {

// The defaults give an offer with notes and a link at the notDownloaded stage, for which the bar
// shows all four buttons. The running version is 1.2.0 and the offered one 1.3.
UpdateBannerOffer offer(UpdateBannerStage stage = UpdateBannerStage::notDownloaded, QString notes = "• Faster exports",
                        std::optional<QUrl> url = QUrl("https://example.org/notes")) {
    return {QStringLiteral("Plenwick"), QStringLiteral("1.3"), QStringLiteral("1.2.0"), notes, url, stage};
}

// Waits until the window is exposed, but only requests activation; tests that depend on the active
// window wait for that themselves. The central widget gives them an edge to measure the bar
// against.
std::unique_ptr<QMainWindow> mainWindow(const QString& title, QSize size = {900, 600}) {
    auto w = std::make_unique<QMainWindow>();
    w->setWindowTitle(title);
    w->setCentralWidget(new QWidget);
    w->resize(size);
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    return w;
}

// Shared by all three groups of tests through aliases. The badge is declared before the banner,
// which holds a pointer to it, so it is destroyed after it. openURL is replaced to record links in
// `opened` in place of starting a browser.
struct BannerFixture : ::testing::Test {
    LauncherBadge badge{false};
    UpdateBanner banner{&badge};
    std::vector<UpdateBannerChoice> answers;
    QStringList opened;
    BannerFixture() {
        banner.openURL = [this](const QUrl& u) { opened << u.toString(); };
    }
    // The returned handler points at the fixture, so it must not be called after the fixture is
    // gone.
    std::function<void(UpdateBannerChoice)> recorder() {
        return [this](UpdateBannerChoice c) { answers.push_back(c); };
    }
    // Withdrawing first ends the offer before the remaining windows close. Windows local to a test
    // body are already destroyed here; the loop catches any left over, so that they cannot become
    // a target in the next test.
    void TearDown() override {
        banner.withdraw();
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QApplication::processEvents();
    }
};

}  // namespace

// ---- state

using BannerState = BannerFixture;

// One banner serves all rows, so each row also relies on the previous one having given up the
// badge. In the last row "7" replaces the "1" set by the banner: badgeIsOurs still holds, yet
// choosing leaves "7", because the label is no longer the banner's own.
TEST_F(BannerState, BadgeIsSetAdoptedOrLeftAlone) {
    struct Case {
        std::optional<QString> before;       // the badge when the offer comes
        std::optional<QString> changedTo;    // set by someone else while it shows
        std::optional<QString> during, after;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "1", std::nullopt},
        {QString(), std::nullopt, "1", std::nullopt},              // empty counts as none
        {QStringLiteral("1"), std::nullopt, "1", std::nullopt},    // adopted and then removed
        {QStringLiteral("5"), std::nullopt, "5", "5"},             // another badge stays
        {std::nullopt, QStringLiteral("7"), "7", "7"},             // changed meanwhile: left alone
    };
    for (const auto& c : cases) {
        badge.setLabel(c.before);
        banner.show(offer(), nullptr);
        if (c.changedTo) badge.setLabel(c.changedTo);
        EXPECT_EQ(badge.label(), c.during);
        // Ownership follows from the label found when the offer came: none, empty or "1" make it
        // the banner's, while "5" does not. changedTo plays no part in it.
        EXPECT_EQ(banner.badgeIsOurs(), !c.before.has_value() || c.before->isEmpty() || *c.before == "1");
        banner.choose(UpdateBannerChoice::later);
        EXPECT_EQ(badge.label(), c.after) << c.before.value_or("none").toStdString();
        EXPECT_FALSE(banner.badgeIsOurs());
    }
}

TEST_F(BannerState, ShowAndChoose) {
    // The spy counts changes of the offer, not calls of show. Over the first four calls the count
    // goes 1, 1, 1, 2: two equal offers add nothing, and the new stage does.
    QSignalSpy changed(&banner, &UpdateBanner::offerChanged);
    banner.show(offer(), recorder());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(banner.lastAnnouncement(),
              "Plenwick 1.3 is available. The update bar is at the top of the window.");
    banner.show(offer(), recorder());  // equal: no notification
    EXPECT_EQ(changed.count(), 1);

    // A new show drops the earlier handler uncalled.
    int earlier = 0;
    // The offer is equal again, so no signal is sent, but the handler is still replaced. `earlier`
    // staying 0 shows that the one dropped by the next show was not called.
    banner.show(offer(), [&](UpdateBannerChoice) { ++earlier; });
    banner.show(offer(UpdateBannerStage::installing), recorder());
    EXPECT_EQ(changed.count(), 2);

    // The handler comes last: the offer, bar and badge are gone by then.
    bool clearedFirst = false;
    banner.show(offer(), [&](UpdateBannerChoice c) {
        // Read inside the handler, since a check after choose returns could not tell whether the
        // clearing came before or after the call.
        clearedFirst = !banner.offer() && !banner.host().window() && !badge.label();
        answers.push_back(c);
    });
    banner.choose(UpdateBannerChoice::skip);
    EXPECT_TRUE(clearedFirst);
    EXPECT_EQ(earlier, 0);
    // A single answer, though recorder was passed three times: those handlers were all replaced
    // before the choice.
    EXPECT_EQ(answers, std::vector{UpdateBannerChoice::skip});
    EXPECT_FALSE(banner.lastFrame());  // no window at all

    // Without a handler it still clears everything.
    banner.show(offer(), nullptr);
    banner.choose(UpdateBannerChoice::install);
    EXPECT_FALSE(banner.offer());
    EXPECT_FALSE(badge.label());
}

// ---- the bar

using BannerView = BannerFixture;

// What's New needs notes or a link: the third row has only notes and keeps the button, while the
// second and fourth have neither. Skip disappears at the installing stage, where the install
// button is also retitled.
TEST_F(BannerView, ButtonsPerStageAndNotes) {
    struct Case {
        UpdateBannerStage stage;
        QString notes;
        std::optional<QUrl> url;
        std::vector<A> buttons;
        const char* installTitle;
    };
    const QUrl url("https://example.org/notes");
    const Case cases[] = {
        {UpdateBannerStage::notDownloaded, "x", url, {A::whatsNew, A::skip, A::later, A::install}, "Install"},
        {UpdateBannerStage::downloaded, "", std::nullopt, {A::skip, A::later, A::install}, "Install"},
        {UpdateBannerStage::installing, "x", std::nullopt, {A::whatsNew, A::later, A::install}, "Restart to Update"},
        {UpdateBannerStage::installing, "", std::nullopt, {A::later, A::install}, "Restart to Update"},
    };
    // The view is built directly on the banner, with no window, so this covers the choice of
    // buttons apart from the host's placement. The same view has to rebuild them for every row.
    UpdateBannerView view(banner);
    for (const auto& c : cases) {
        banner.show(offer(c.stage, c.notes, c.url), recorder());
        // All four actions are checked in each row, so a button too many fails as well as a
        // missing one.
        for (A a : {A::whatsNew, A::skip, A::later, A::install}) {
            const bool expected = std::find(c.buttons.begin(), c.buttons.end(), a) != c.buttons.end();
            EXPECT_EQ(view.button(a) != nullptr, expected) << int(c.stage) << " action " << int(a);
        }
        EXPECT_EQ(view.button(A::install)->text(), c.installTitle);
        EXPECT_EQ(view.button(A::install)->toolTip(), UpdateBannerView::shortcutFor(A::install).toString(QKeySequence::NativeText));
    }
    EXPECT_EQ(view.button(A::later)->accessibleDescription(), "Hides this until the next check.");
    banner.withdraw();
    EXPECT_EQ(view.button(A::install), nullptr);  // no offer: nothing drawn
}

// Each action is tried by click and by shortcut, and both ways must give the same single answer
// and remove the bar.
TEST_F(BannerView, ButtonsAndShortcutsAnswer) {
    auto window = mainWindow("Main");
    struct Case {
        A action;
        bool byShortcut;
        UpdateBannerChoice expected;
    };
    const Case cases[] = {
        {A::install, false, UpdateBannerChoice::install}, {A::later, false, UpdateBannerChoice::later},
        {A::skip, false, UpdateBannerChoice::skip},       {A::install, true, UpdateBannerChoice::install},
        {A::later, true, UpdateBannerChoice::later},      {A::skip, true, UpdateBannerChoice::skip},
    };
    for (const auto& c : cases) {
        answers.clear();
        banner.show(offer(), recorder());
        // Fetched anew in each round, because the previous answer removed the earlier view.
        UpdateBannerView* view = banner.host().view();
        ASSERT_TRUE(view);
        ASSERT_EQ(banner.host().window(), window.get());
        if (c.byShortcut) {
            // A shortcut is delivered only in the active window, so the key must wait for
            // activation. A click is sent straight to the button and needs none.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
            const QKeySequence key = UpdateBannerView::shortcutFor(c.action);
            QTest::keySequence(window.get(), key);
        } else {
            QTest::mouseClick(view->button(c.action), Qt::LeftButton);
        }
        EXPECT_EQ(answers, std::vector{c.expected}) << int(c.action) << c.byShortcut;
        EXPECT_FALSE(banner.offer());
        // Qt holds back deferred deletions until control returns to an event loop, which does not
        // happen inside this loop. Without this call findChild could still find the old view.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window->findChild<UpdateBannerView*>());
    }
    // Ctrl+Alt+Shift+N opens the notes.
    banner.show(offer(), recorder());
    QTest::keySequence(window.get(), UpdateBannerView::shortcutFor(A::whatsNew));
    EXPECT_TRUE(banner.host().view()->showNotes());
}

// Tells apart what ends the offer and what only closes the popover: the notes link and Escape
// leave it unanswered, while Return answers install.
TEST_F(BannerView, PopoverEscapeReturnAndLinks) {
    auto window = mainWindow("Main");
    banner.show(offer(), recorder());
    UpdateBannerView* view = banner.host().view();
    QTest::mouseClick(view->button(A::whatsNew), Qt::LeftButton);
    ASSERT_TRUE(view->showNotes());
    UpdateNotesPopover* pop = view->popover();
    EXPECT_EQ(pop->width(), 380);
    ASSERT_TRUE(pop->releaseNotesButton());
    QTest::mouseClick(pop->releaseNotesButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"https://example.org/notes"});
    // The link above was opened with the popover still in place, so Escape has something to close.
    // Afterwards the offer must stand with no answer recorded.
    QTest::keyClick(pop, Qt::Key_Escape);
    EXPECT_FALSE(view->showNotes());
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(banner.offer());

    QTest::mouseClick(view->button(A::whatsNew), Qt::LeftButton);
    ASSERT_TRUE(view->showNotes());
    QTest::keyClick(view->popover(), Qt::Key_Return);
    EXPECT_EQ(answers, std::vector{UpdateBannerChoice::install});
    EXPECT_FALSE(banner.offer());

    // No notes URL: no "Open Release Notes"; long notes scroll within 320.
    QStringList lines;
    // 200 lines are far taller than 320 pixels, so the limit on the notes area is really put to
    // use.
    for (int i = 0; i < 200; ++i) lines << QStringLiteral("• Change number %1").arg(i);
    banner.show(offer(UpdateBannerStage::installing, lines.join('\n'), std::nullopt), recorder());
    view = banner.host().view();
    view->openNotes();
    ASSERT_TRUE(view->showNotes());
    EXPECT_FALSE(view->popover()->releaseNotesButton());
    EXPECT_LE(view->popover()->notesArea()->height(), 320);
    EXPECT_EQ(view->popover()->installButton()->text(), "Restart to Update");
    QTest::keyClick(view->popover(), Qt::Key_Escape);

    // Only a URL: What's New opens it in the browser, no popover.
    opened.clear();
    // Empty notes with a link: the button is there, but a popover would have nothing to show.
    banner.show(offer(UpdateBannerStage::notDownloaded, QString(), QUrl("https://example.org/only")), recorder());
    view = banner.host().view();
    QTest::mouseClick(view->button(A::whatsNew), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"https://example.org/only"});
    EXPECT_FALSE(view->showNotes());
}

// The feed's texts (its version, its notes) show as their characters: markup
// stays text and direction controls never reach the bar or the popover.
TEST_F(BannerView, FeedTextShowsAsItStands) {
    auto window = mainWindow("Main");
    UpdateBannerOffer o = offer(UpdateBannerStage::notDownloaded, QStringLiteral("<b>Faster</b>\u202e exports"));
    // U+202E reverses the direction of the text after it. The tags would vanish from view if a
    // label treated them as rich text, so the expected strings below contain them in full and lack
    // only U+202E.
    o.version = QStringLiteral("<b>0.2</b>\u202e<img src=\"file:///etc/hostname\">");
    banner.show(o, recorder());
    UpdateBannerView* view = banner.host().view();
    auto* bar = view->findChild<UpdateBannerText*>();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->shownText().contains(QChar(0x202E))) << bar->shownText().toStdString();
    view->openNotes();
    ASSERT_TRUE(view->showNotes());
    auto* title = view->popover()->findChild<QLabel*>(QStringLiteral("UpdateNotesTitle"));
    ASSERT_TRUE(title);
    // QLabel's default format guesses from the content and would take these tags for markup, so
    // the format has to be set explicitly.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "What\u2019s New in Plenwick <b>0.2</b><img src=\"file:///etc/hostname\">");
    auto* notes = view->popover()->findChild<QLabel*>(QStringLiteral("UpdateNotesText"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->text(), "<b>Faster</b> exports");
    QTest::keyClick(view->popover(), Qt::Key_Escape);
}

// The line has three wordings, 0 being the longest. At exactly its size hint the full one still
// fits; one pixel less selects 1, and the minimum width selects 2.
TEST_F(BannerView, TextAlternativeFollowsTheWidth) {
    banner.show(offer(), recorder());
    UpdateBannerView view(banner);
    UpdateBannerText* text = view.textLine();
    const int full = text->sizeHint().width();
    struct Case {
        int width, expected;
    };
    for (const Case c : {Case{full + 50, 0}, Case{full, 0}, Case{full - 1, 1}, Case{text->minimumSizeHint().width(), 2}}) {
        text->resize(c.width, 20);
        EXPECT_EQ(text->alternative(), c.expected) << c.width;
    }
    // Widening again after the minimum width shows that the wording also grows back.
    text->resize(full, 20);
    EXPECT_EQ(text->shownText(), "Plenwick 1.3 is available You have version 1.2.0.");
    text->resize(text->minimumSizeHint().width(), 20);
    EXPECT_EQ(text->shownText(), "Version 1.3");
}

// ---- the host

using BannerHost = BannerFixture;

TEST_F(BannerHost, PlacesTheBarAtTheTopOfTheMainWindow) {
    auto window = mainWindow("Main");
    // The toolbar is added before the offer, so the bar must go above one that is already there.
    auto* own = window->addToolBar(QStringLiteral("Tools"));
    own->addAction(QStringLiteral("Build"));
    QApplication::processEvents();
    banner.show(offer(), recorder());
    ASSERT_EQ(banner.host().window(), window.get());
    UpdateBannerView* view = banner.host().view();
    QApplication::processEvents();
    EXPECT_GE(view->height(), 30);
    // Allows 4 pixels less than the window's width.
    EXPECT_GE(view->width(), window->width() - 4);
    const QPoint top = view->mapTo(window.get(), QPoint(0, 0));
    EXPECT_LE(top.y(), own->y());  // above the window's own toolbar
    // The bar's lower edge must end at or above the central widget: in a main window the bar takes
    // its own space and does not cover the content.
    EXPECT_LE(view->mapTo(window.get(), QPoint(0, view->height())).y(), window->centralWidget()->y());

    // A plain window gets it over the top of its content.
    banner.choose(UpdateBannerChoice::later);
    // Hidden so that the plain window is the only one left to choose.
    window->hide();
    QWidget plain;
    plain.resize(500, 300);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    banner.show(offer(), recorder());
    ASSERT_EQ(banner.host().window(), &plain);
    // The height is compared with itself, so this fixes only the position and the width of 500.
    // The resize below shows that the width follows the window.
    EXPECT_EQ(banner.host().view()->geometry(), QRect(0, 0, 500, banner.host().view()->height()));
    plain.resize(640, 300);
    QApplication::processEvents();
    EXPECT_EQ(banner.host().view()->width(), 640);
}

// Each window is refused for its own reason. The dialog and the marked window are 600 by 400,
// larger than the plain window accepted in the test above, so size does not rule them out; the
// third is an ordinary main window only 359 wide.
TEST_F(BannerHost, NeverChoosesDialogsSmallWindowsOrUpdaterWindows) {
    QDialog dialog;
    dialog.resize(600, 400);
    dialog.show();
    QWidget updaterWindow;
    UpdateBannerHost::markAsUpdaterWindow(&updaterWindow);
    updaterWindow.resize(600, 400);
    updaterWindow.show();
    auto small = mainWindow("Small", {359, 500});
    // Asks for the target before there is an offer, then show confirms the same result with one.
    EXPECT_EQ(banner.host().targetWindow(), nullptr);
    banner.show(offer(), recorder());
    EXPECT_EQ(banner.host().window(), nullptr);
    EXPECT_TRUE(banner.offer());  // published, waiting for a window
    // An eligible window that becomes active gets it.
    auto main = mainWindow("Main");
    // Activation arrives through the event loop, so the test polls for up to 2 seconds and does
    // not check at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.host().window() == main.get(); }, 2000));
}

TEST_F(BannerHost, MovesTheBarWhenItsWindowCloses) {
    auto first = mainWindow("First");
    auto second = mainWindow("Second");
    // Both windows are eligible and the active one wins, so the result would depend on timing
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(second.get()));
    banner.show(offer(), recorder());
    ASSERT_EQ(banner.host().window(), second.get());  // the active one

    // Closing another window does nothing.
    auto third = mainWindow("Third", {400, 300});
    third->close();
    QApplication::processEvents();
    EXPECT_EQ(banner.host().window(), second.get());

    second->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.host().window() == first.get(); }, 2000));
    // The old view may still await its deferred deletion, which has to run before the second
    // window can be checked for it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first->findChild<UpdateBannerView*>());
    EXPECT_FALSE(second->findChild<UpdateBannerView*>());

    // Minimising it, with no other eligible window: the bar waits in no
    // window until one becomes active.
    first->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.host().window() == nullptr; }, 2000));
    // Gives late window events time to arrive, so that a bar that returned to the minimised window
    // would be noticed.
    QTest::qWait(20);
    EXPECT_EQ(banner.host().window(), nullptr);
    first->showNormal();
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner.host().window() == first.get(); }, 2000));

    // After stop, window events change nothing.
    banner.choose(UpdateBannerChoice::later);
    // Answering ends the watching of windows as well, so the fourth window, eligible and newly
    // active, must not receive a bar.
    EXPECT_FALSE(banner.host().isObserving());
    auto fourth = mainWindow("Fourth");
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(banner.host().window(), nullptr);
    EXPECT_FALSE(fourth->findChild<UpdateBannerView*>());
}

// The frame of the window that held the bar stays readable after the answer has cleared the offer.
// frameGeometry includes the window's decoration, so it may differ from the 800 by 500 asked for.
TEST_F(BannerHost, LastFrameIsTheAnsweringWindow) {
    auto window = mainWindow("Main", {800, 500});
    banner.show(offer(), recorder());
    banner.choose(UpdateBannerChoice::install);
    ASSERT_TRUE(banner.lastFrame());
    EXPECT_EQ(*banner.lastFrame(), window->frameGeometry());
}

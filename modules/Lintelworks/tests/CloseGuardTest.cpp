// The close guard, the window reader and the menu baseline on real widgets
// (offscreen).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QLineEdit>
#include <QTest>
#include <QUndoCommand>
#include <QWindow>

#include <gtest/gtest.h>

#include "lintelworks/CloseGuard.h"
#include "lintelworks/MenuBaseline.h"
#include "lintelworks/PackageLanguage.h"
#include "lintelworks/WindowPlacement.h"
#include "lintelworks/WindowUndo.h"

using namespace lintelworks;

namespace {

// The guard is one object shared by the tests, and the checks they set capture local variables by
// reference. Putting back a plain yes at both ends keeps one test's check from being called in the
// next, even when a failed ASSERT leaves the test early.
struct GuardReset {
    GuardReset() { CloseGuard::shared().shouldClose = [] { return true; }; }
    ~GuardReset() { CloseGuard::shared().shouldClose = [] { return true; }; }
};

TEST(CloseGuard, CloseButtonAsksTheCheck) {
    GuardReset reset;
    QMainWindow window;
    QWidget* content = new QWidget;
    window.setCentralWidget(content);
    // Only the content is passed; the window around it is the one that must become main, which is
    // asserted after it is shown and pending events have run.
    guardsWindowClose(content);
    window.show();
    QApplication::processEvents();
    ASSERT_EQ(CloseGuard::shared().main(), &window);

    int asked = 0;
    bool answer = false;
    CloseGuard::shared().shouldClose = [&] {
        ++asked;
        return answer;
    };
    EXPECT_FALSE(window.close());  // the window manager's close request
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(asked, 1);
    // A refusal is not remembered: the second close puts the question again, so the count goes
    // from 1 to 2.
    answer = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 2);
}

// The close command acts on the active window, so the test switches the active window by hand and
// watches the question count: it stays 0 for the other window and rises to 1 for the main one.
TEST(CloseGuard, CloseWindowCommandGuardsOnlyTheMainWindow) {
    GuardReset reset;
    QMainWindow main;
    QWidget other;
    CloseGuard::shared().install(&main);
    CloseGuard::shared().install(&main);  // again: harmless
    main.show();
    other.show();
    int asked = 0;
    CloseGuard::shared().shouldClose = [&] {
        ++asked;
        return false;
    };
    QApplication::setActiveWindow(&other);
    CloseGuard::shared().closeKeyWindow();  // another window closes without a question
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(asked, 0);
    QApplication::setActiveWindow(&main);
    CloseGuard::shared().closeKeyWindow();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(main.isVisible());
    CloseGuard::shared().shouldClose = [&] {
        ++asked;
        return true;
    };
    // request() asks and, on a yes, closes the window itself. Were that close to go through the
    // question as well, the count would be 3.
    EXPECT_TRUE(CloseGuard::shared().request(&main));
    EXPECT_EQ(asked, 2);  // asked once, not again by the close it started
    EXPECT_FALSE(main.isVisible());
}

// The guard must not keep a pointer to a destroyed window: main() turns null when the inner scope
// ends, and the close command then has to return quietly.
TEST(CloseGuard, MainIsEmptyOnceTheWindowIsGone) {
    GuardReset reset;
    {
        QMainWindow window;
        CloseGuard::shared().install(&window);
        EXPECT_EQ(CloseGuard::shared().main(), &window);
    }
    EXPECT_EQ(CloseGuard::shared().main(), nullptr);
    CloseGuard::shared().closeKeyWindow();  // nothing to act on
}

TEST(MenuBaseline, CloseWindowBeforeSaveAndHelpMenu) {
    // Drops a language remembered by an earlier test before any menu text is made.
    resetPackageLanguageForTests();
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu("File");
    file->addAction("Open");
    QAction* save = file->addAction("Save Project");
    bool helped = false;
    auto added = addMenuBaseline(window.menuBar(), file, save, CloseWindowAction::performClose(),
                                 MenuHelp::make("Plenwick", {}, [&] { helped = true; }));
    const auto actions = file->actions();
    // Open, the new close action, then Save Project: the close action goes in just before the save
    // action, at index 1.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[1], added.closeWindow);
    EXPECT_EQ(added.closeWindow->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    ASSERT_TRUE(added.help);
    EXPECT_EQ(added.help->text(), helpTitle("Plenwick"));
    added.help->trigger();
    EXPECT_TRUE(helped);

    QMainWindow bare;
    QMenu* file2 = bare.menuBar()->addMenu("File");
    // Without a save action or help, the File menu gains the close action alone and no help menu
    // is made.
    auto none = addMenuBaseline(bare.menuBar(), file2, nullptr, CloseWindowAction::guarded(), std::nullopt);
    EXPECT_EQ(none.helpMenu, nullptr);
    EXPECT_EQ(file2->actions().size(), 1);
}

TEST(MenuBaseline, TextsInEnglishAndSpanish) {
    EXPECT_EQ(packageLanguage({}, {"es-AR"}), "es");
    qputenv("LANGUAGE", "es_ES");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    // currentPackageLanguage keeps its first answer, so a new default locale counts only after
    // this reset. The same goes for the switch back to English below.
    resetPackageLanguageForTests();
    EXPECT_EQ(closeWindowTitle(), "Cerrar ventana");
    EXPECT_EQ(helpTitle("Plenwick"), "Ayuda de Plenwick");
    // The default locale belongs to the whole process; ending on English keeps Spanish out of
    // later tests.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    resetPackageLanguageForTests();
    EXPECT_EQ(closeWindowTitle(), "Close Window");
    EXPECT_EQ(helpTitle("Plenwick"), "Plenwick Help");
}

// The settings window has no menu bar, yet Ctrl+W has to close it, and without a question. The
// same key in the main window must reach the guard, whose no keeps it open.
TEST(MenuBaseline, CloseWindowKeyReachesWindowsWithoutTheMenu) {
    GuardReset reset;
    QMainWindow main;
    QMenu* file = main.menuBar()->addMenu("File");
    addMenuBaseline(main.menuBar(), file, nullptr, CloseWindowAction::guarded(), std::nullopt);
    CloseGuard::shared().install(&main);
    int asked = 0;
    CloseGuard::shared().shouldClose = [&] {
        ++asked;
        return false;
    };
    main.show();
    QWidget settings;
    settings.show();
    QApplication::setActiveWindow(&settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    QTest::keyClick(&settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings.isVisible());
    EXPECT_EQ(asked, 0);
    main.activateWindow();
    QApplication::setActiveWindow(&main);
    ASSERT_EQ(QApplication::activeWindow(), &main);
    QTest::keyClick(&main, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(main.isVisible());
}

TEST(WindowUndoManagerReader, ReportsOnScreenThenOnlyChanges) {
    QWidget window, second;
    auto* content = new QWidget(&window);
    std::vector<QUndoStack*> seen;
    windowUndoManager(content, [&](QUndoStack* stack) { seen.push_back(stack); });
    EXPECT_TRUE(seen.empty());  // not on screen yet
    window.show();
    ASSERT_EQ(seen, std::vector<QUndoStack*>{nullptr});  // once, without a stack
    window.hide();
    // Showing again runs the check, but the stack is still null, as last reported, so nothing is
    // added.
    window.show();
    EXPECT_EQ(seen.size(), 1u);

    QUndoStack a, b;
    setWindowUndoStack(&window, &a);
    setWindowUndoStack(&window, &a);
    EXPECT_EQ(seen, (std::vector<QUndoStack*>{nullptr, &a}));
    EXPECT_EQ(windowUndoStack(content), &a);
    // The content still sits in the first window here, so giving the second one a stack reports
    // nothing to it.
    setWindowUndoStack(&second, &b);
    second.show();
    content->setParent(&second);  // moved into another window
    // setParent hides a widget, so the parent change alone finds it off screen; this show is what
    // lets &b be reported.
    content->show();
    EXPECT_EQ(seen, (std::vector<QUndoStack*>{nullptr, &a, &b}));
}

TEST(UndoRoute, TheFocusedFieldsHistoryFirstThenTheWindowsStack) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    QUndoStack stack;
    // Set before the route is built, so the refresh in its constructor already finds the stack.
    setWindowUndoStack(&window, &stack);
    UndoRoute route(&window);
    QAction* undo = route.undoAction();
    QAction* redo = route.redoAction();
    // There is no menu here; the actions must belong to the window for their shortcuts to work in
    // it.
    window.addAction(undo);
    window.addAction(redo);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int undone = 0, redone = 0;
    // Counts its calls instead of changing anything, so the test can tell whether a command
    // reached the stack or stayed in the field.
    struct Step : QUndoCommand {
        int *u, *r;
        Step(int* u_, int* r_) : QUndoCommand(QStringLiteral("Move")), u(u_), r(r_) {}
        void undo() override { ++*u; }
        void redo() override { ++*r; }
    };
    stack.push(new Step(&undone, &redone));  // redone once by the push
    EXPECT_EQ(undo->text(), "Undo Move");

    field->setFocus();
    // The three letters count as one step of the field's history, so a single undo empties it and
    // a single redo brings "abc" back.
    QTest::keyClicks(field, "abc");
    EXPECT_EQ(undo->text(), "Undo");
    undo->trigger();  // the field's typing, not the stack
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(redo->text(), "Redo");
    redo->trigger();
    EXPECT_EQ(field->text(), "abc");

    other->setFocus();  // a field with no history of its own: the stack
    EXPECT_EQ(undo->text(), "Undo Move");
    // Sent to the field, not to the action: this goes through the route's ShortcutOverride filter,
    // without which the empty field would keep the key.
    QTest::keyClick(other, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(redo->text(), "Redo Move");
    // The stack's only command is undone, so the action is disabled and triggering it does
    // nothing; the count stays 1.
    undo->trigger();  // nothing left anywhere
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(undone, 1);
}

TEST(WindowPlacement, OverTheOwnerAndTransientForIt) {
    QWidget owner;
    owner.setGeometry(200, 150, 900, 600);
    owner.show();
    QWidget child;
    child.resize(300, 200);
    // Called while the child is still hidden, so its frame is reckoned from the owner's. The owner
    // has to be visible already, or placeOver returns at once.
    placeOver(&child, &owner);
    child.show();
    ASSERT_TRUE(child.windowHandle());
    EXPECT_EQ(child.windowHandle()->transientParent(), owner.windowHandle());
    const QPoint off = child.frameGeometry().center() - owner.frameGeometry().center();
    EXPECT_LE(off.manhattanLength(), 4);  // rounding of odd sizes
}

TEST(WindowPlacement, FittedInsideTheAvailableArea) {
    const QSize preferred(1360, 860), least(1040, 640);
    const QMargins frame(1, 21, 1, 1);  // a title bar and thin borders
    struct Case {
        QRect area;
        QSize size;  // expected, without the frame
    };
    // The frame takes 2 from the width and 22 from the height. An area of 1366 by 768 leaves 1364
    // by 746, so the preferred 1360 by 860 becomes 1360 by 746.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, preferred},           // fits: its own size
        {{0, 0, 1366, 768}, {1360, 746}},          // as high as the area less the frame
        {{0, 28, 1366, 740}, {1360, 718}},         // under a panel
        {{0, 0, 1280, 720}, {1278, 698}},          // narrower and lower
        {{0, 0, 1360, 860}, {1358, 838}},          // the preferred size itself, less its frame
        {{0, 0, 1040, 640}, least},                // never below the least size
        {{1920, 0, 1280, 720}, {1278, 698}},       // a second screen to the right
    };
    for (const Case& c : cases) {
        const QRect fitted = fittedGeometry(QRect(QPoint(0, 0), preferred), frame, least, c.area, true);
        EXPECT_EQ(fitted.size(), c.size) << c.area.width() << "x" << c.area.height();
        const QRect outer = fitted.marginsAdded(frame);
        // In the 1040 by 640 area the least size with its frame is 1042 by 662, too large to be
        // contained, so only the corner can be checked.
        if (c.size == least && !c.area.contains(outer)) {
            // Larger than the area: the title bar's corner stays in it.
            EXPECT_EQ(outer.topLeft(), c.area.topLeft());
        } else {
            EXPECT_TRUE(c.area.contains(outer)) << c.area.width() << "x" << c.area.height();
            // Centres are whole pixels, so each axis may be off by one.
            EXPECT_LE((outer.center() - c.area.center()).manhattanLength(), 2);
        }
    }
    // Not centred: a window that fits stays where it is, one that sticks out
    // moves just inside.
    const QRect area(0, 0, 1366, 768);
    const QSize small(400, 300);
    EXPECT_EQ(fittedGeometry({100, 100, 800, 600}, frame, small, area, false), QRect(100, 100, 800, 600));
    // With its frame the window is 802 by 622 and starts at (899, 479). The furthest corner that
    // fits is 1366 - 802 = 564 and 768 - 622 = 146; adding the frame's 1 and 21 gives (565, 167).
    EXPECT_EQ(fittedGeometry({900, 500, 800, 600}, frame, small, area, false), QRect(565, 167, 800, 600));
    // The frame's corner is pulled to (0, 0), which puts the window itself at (1, 21).
    EXPECT_EQ(fittedGeometry({-300, -50, 800, 600}, frame, small, area, false), QRect(1, 21, 800, 600));
}

}  // namespace

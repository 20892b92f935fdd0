// The application shell offscreen: the window, the menus and their rules,
// and a second launch handing its files to the first.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUndoCommand>
#include <QWindow>

#include <unistd.h>

#include <gtest/gtest.h>

#include "PlenwickApplication.h"
#include "app/backend/RecentDocuments.h"
#include "QtUiServices.h"
#include "SingleInstance.h"
#include "support/Fakes.h"
#include "support/ShellHarness.h"
#include "app/views/InspectorView.h"
#include "app/views/SettingsWindow.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

// The tests reach the application through the harness's app, model(), ui and folder, and each
// builds its own Shell, so what one does to the model or the window does not carry over. The
// struct can share its name with the suite because TEST builds longer class names from it, such as
// Shell_WindowSizes_Test.
struct Shell : test::ShellHarness {
    Shell() : ShellHarness(false) {}
    void addDocument() { ShellHarness::addDocument("Lease"); }
    // Starts the app, makes its window active and focuses the inspector's
    // first field that takes typing; null when the window has none.
    QLineEdit* startAndFocusAField() {
        // The window has to be started and active before setFocus: in an inactive window Qt merely
        // remembers the focus widget, and keys sent later would not act as typing in a focused
        // field does.
        app->start();
        QApplication::setActiveWindow(app->window());
        if (!QTest::qWaitForWindowActive(app->window())) return nullptr;
        // findChildren searches the whole tree under the inspector, so a line edit nested inside
        // another control counts too. Hidden, disabled and read-only ones are passed over because
        // typing would not reach their text. Callers must check for null before they use the
        // result.
        for (QLineEdit* e : app->window()->inspector()->findChildren<QLineEdit*>())
            if (e->isVisible() && e->isEnabled() && !e->isReadOnly()) {
                e->setFocus();
                return e;
            }
        return nullptr;
    }
};

// Nothing calls start() here, so these values must already hold once the application object is
// built. The same two sizes return as plain numbers in the next test and have to be changed
// together with it.
TEST(Shell, WindowSizes) {
    Shell s;
    EXPECT_EQ(s.app->window()->size(), QSize(1360, 860));
    EXPECT_EQ(s.app->window()->minimumSize(), QSize(1040, 640));
    EXPECT_EQ(s.app->window()->windowTitle(), "Untitled Bundle");
}

// The window opens inside the screen's available area: at its own size where
// that fits with a frame, else smaller, never below its minimum size.
TEST(Shell, WindowOpensInsideTheScreen) {
    struct Case {
        QRect area;
        bool fits;  // at its own size
    };
    // The 1360 by 860 area equals the window's own size and still counts as not fitting, since a
    // frame needs room as well. The area starting at y 28 leaves a strip free at the top, and the
    // one starting at x 1366 lies beside another screen, so a position worked out from 0, 0 would
    // fail there.
    const Case cases[] = {{{0, 0, 1920, 1080}, true},  {{0, 0, 1366, 768}, false}, {{0, 28, 1366, 740}, false},
                          {{0, 0, 1280, 720}, false},  {{0, 0, 1360, 860}, false}, {{0, 0, 1040, 640}, false},
                          {{1366, 0, 1280, 720}, false}};
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.area.width()) + "x" + std::to_string(c.area.height());
        Shell s;
        // This puts the case's area in place of the real screen and must be set before start(),
        // which places the window. The lambda holds c by reference, which is sound because s is
        // destroyed at the end of each round, before the loop moves on.
        s.app->screenArea = [&](const QWidget*) { return c.area; };
        MainWindow* w = s.app->window();
        auto expectInside = [&](const char* when) {
            const QRect g = w->frameGeometry();  // the offscreen platform draws no frame
            EXPECT_GE(w->width(), 1040) << name << when;
            EXPECT_GE(w->height(), 640) << name << when;
            // The 40 pixels are the slack allowed for a frame. An area of 1280 by 720 passes, as
            // 1280 is above 1080 and 720 above 680, so the window must lie wholly inside. The 1040
            // by 640 area is the one case here that takes the other branch.
            if (c.area.width() > 1040 + 40 && c.area.height() > 640 + 40) {
                EXPECT_TRUE(c.area.contains(g)) << name << when;
            } else {
                // Too small even for the minimum size: the top left corner shows.
                EXPECT_EQ(w->size(), QSize(1040, 640)) << name << when;
                // The window may spill over the right and bottom edges here, but its top left
                // corner must lie in the area and at most 40 pixels from the area's own corner, so
                // that the title and the menus can be reached.
                EXPECT_GE(g.left(), c.area.left()) << name << when;
                EXPECT_GE(g.top(), c.area.top()) << name << when;
                EXPECT_LE(g.top() - c.area.top(), 40) << name << when;
                EXPECT_LE(g.left() - c.area.left(), 40) << name << when;
            }
        };
        s.app->start();
        expectInside(" opened");
        if (c.fits) {
            EXPECT_EQ(w->size(), QSize(1360, 860)) << name;
            // manhattanLength adds the horizontal and vertical distances, so the 40 pixels are
            // shared between both directions. The slack leaves room for a frame allowance and
            // rounding.
            EXPECT_LE((w->geometry().center() - c.area.center()).manhattanLength(), 40) << name;  // centred
        }
        // Shown again after being left mostly off the screen: back inside.
        w->hide();
        // The move happens while the window is hidden, so it is showing it again that has to bring
        // it back. In the 1920 by 1080 area right() is 1919 and bottom() is 1079, which puts the
        // corner at 1819, 979 and leaves about 100 pixels of the window in view each way.
        w->move(c.area.right() - 100, c.area.bottom() - 100);
        w->show();
        expectInside(" shown again");
    }
}

TEST(Shell, MenuTextsOrderAndShortcuts) {
    Shell s;
    // Separators become "-" in the list, so one comparison checks the texts, their order and the
    // grouping together. Adding, moving or renaming a menu entry means changing the lists below.
    auto texts = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    };
    const AppActions& a = s.app->actions();
    EXPECT_EQ(texts(a.file), (QStringList{"New Bundle", "Open Project…", "Open Recent", "-", "Add Documents…", "Add Folder…",
                                          "Add Section", "-", "Save Project", "Save Project As…", "-",
                                          "Export Bundle PDF…", "Export Index as PDF…", "Export Index as CSV…", "-",
                                          "Close Window", "Quit"}));
    EXPECT_EQ(texts(a.bundle), (QStringList{"Rebuild from Changed Files", "-", "Move Up", "Move Down", "Rename…",
                                            "Remove", "-", "Preset", "Hide Inspector"}));
    EXPECT_EQ(texts(a.preset), (QStringList{"Court or hearing bundle", "Exhibit binder", "Real-estate closing binder",
                                            "Grant application", "Construction submittal", "Bates numbering only"}));
    EXPECT_EQ(texts(a.help),
              (QStringList{"Plenwick Help", "-", "More Apps…", "Check for Updates…", "-", "About Plenwick"}));
    const std::pair<const char*, QKeySequence> keys[] = {
        {"newBundle", QKeySequence("Ctrl+N")},       {"openProject", QKeySequence("Ctrl+O")},
        {"addDocuments", QKeySequence("Ctrl+Shift+O")}, {"addSection", QKeySequence("Ctrl+Shift+N")},
        {"saveProject", QKeySequence("Ctrl+S")},     {"saveProjectAs", QKeySequence("Ctrl+Shift+S")},
        {"exportBundle", QKeySequence("Ctrl+E")},    {"rebuild", QKeySequence("Ctrl+R")},
        {"moveUp", QKeySequence("Alt+Shift+Up")},    {"moveDown", QKeySequence("Alt+Shift+Down")},
        {"rename", QKeySequence("Ctrl+Return")},     {"remove", QKeySequence("Delete")},
        {"toggleInspector", QKeySequence("Ctrl+Alt+I")}, {"closeWindow", QKeySequence("Ctrl+W")},
        {"quit", QKeySequence("Ctrl+Q")},            {"preferences", QKeySequence("Ctrl+,")},
    };
    for (const auto& [name, key] : keys) {
        // The assertion ends the test on a name that has no action, before the next line would
        // dereference a null pointer.
        ASSERT_TRUE(a[name]) << name;
        EXPECT_EQ(a[name]->shortcut(), key) << name;
    }
}

// File ▸ Open Recent offers the project files used last that still exist,
// newest first, opens one when chosen, and Clear Menu empties it.
TEST(Shell, OpenRecentListsExistingProjectsNewestFirst) {
    Shell s;
    // The recent files are kept in a file under XDG_DATA_HOME and not in the Shell, so entries
    // added by another test would show up in this menu unless the file is removed first.
    QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/recently-used.xbel"));
    const QString older = s.folder.filePath(QStringLiteral("Older hearing.plenwick"));
    const QString gone = s.folder.filePath(QStringLiteral("Gone.plenwick"));
    const QString newer = s.folder.filePath(QStringLiteral("Newer hearing.plenwick"));
    const QString pdf = s.folder.filePath(QStringLiteral("Claim.pdf"));
    // The files must exist, since the menu leaves out missing ones. Their content is deliberately
    // no project: choosing one then ends in an error that names the file, which shows further down
    // which entry was opened.
    for (const QString& path : {older, gone, newer, pdf}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a project");
    }
    // The order of these calls is the order of use, so newer comes first in the menu. The PDF is
    // recorded as well but is no project and must not be listed. Gone.plenwick is deleted only
    // after it was recorded, so its entry points to a missing file.
    for (const QString& path : {older, gone, pdf, newer}) addToRecentlyUsed(path);
    QFile::remove(gone);

    QMenu* recent = s.app->actions().recent;
    ASSERT_NE(recent, nullptr);
    // The menu is filled when it is about to show. Emitting the signal does that without opening a
    // popup, and it has to be emitted again after a change to the list, as is done after Clear
    // Menu.
    emit recent->aboutToShow();
    QStringList texts;
    for (QAction* a : recent->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Newer hearing", "Older hearing", "-", "Clear Menu"}));

    // Position 1 is "Older hearing" in the list just checked. Choosing the second entry rather
    // than the first shows that an entry opens its own file and not simply the newest.
    recent->actions().at(1)->trigger();
    ASSERT_TRUE(s.model().error().has_value()) << "the chosen file was opened (and refused: it is no project)";
    EXPECT_TRUE(s.model().error()->contains(QStringLiteral("Older hearing.plenwick")));
    s.model().setError(std::nullopt);

    recent->actions().last()->trigger();  // Clear Menu
    emit recent->aboutToShow();
    // With no projects left the separator goes as well, and Clear Menu stays as a single disabled
    // entry, so the submenu is never empty.
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions().first()->text(), QStringLiteral("Clear Menu"));
    EXPECT_FALSE(recent->actions().first()->isEnabled());
    EXPECT_EQ(recentProjects(), QStringList());
}

// Bundle ▸ Preset marks the bundle's preset, one at a most.
TEST(Shell, PresetMenuMarksTheBundlesPreset) {
    Shell s;
    QMenu* presets = s.app->actions().preset;
    // The texts of the marked entries are collected in a list, so two marks at once, or none, fail
    // the comparison just as a wrong mark does.
    auto marked = [&] {
        QStringList out;
        for (QAction* a : presets->actions()) {
            EXPECT_TRUE(a->isCheckable()) << a->text().toStdString();
            if (a->isChecked()) out << a->text();
        }
        return out;
    };
    ASSERT_EQ(s.model().project().preset, Preset::courtBundle);
    EXPECT_EQ(marked(), QStringList{"Court or hearing bundle"});
    s.app->actions()["preset.exhibitBinder"]->trigger();
    EXPECT_EQ(s.model().project().preset, Preset::exhibitBinder);
    EXPECT_EQ(marked(), QStringList{"Exhibit binder"});
    // Triggering a plain checkable action a second time would uncheck it. The mark has to follow
    // the model's preset, which has not changed, so it stays.
    s.app->actions()["preset.exhibitBinder"]->trigger();  // chosen again: still the one
    EXPECT_EQ(marked(), QStringList{"Exhibit binder"});
    // The model's preset, however it changes.
    BundleProject p = s.model().project();
    // This changes a copy of the project and hands it to the model, so no menu action is involved:
    // the marks have to follow the model and not just the clicks.
    p.preset = Preset::batesOnly;
    s.model().setProject(p);
    EXPECT_EQ(marked(), QStringList{"Bates numbering only"});
    p.preset = std::nullopt;
    s.model().setProject(p);
    EXPECT_EQ(marked(), QStringList{});
}

// Projects of one name in Open Recent carry the folders that tell them apart.
TEST(Shell, OpenRecentTellsProjectsOfOneNameApart) {
    // A name that occurs once stands alone. Equal names get their parent folder, and as many
    // levels as it takes to differ: where two parents are both 2024, one level is not enough and
    // two are shown, also for the third project of that name. A file in the root folder is marked
    // with a slash.
    const struct {
        QStringList paths;
        QStringList texts;
    } cases[] = {
        {{"/home/ann/Documents/2024/case.plenwick", "/home/ann/Hearing.plenwick"}, {"case", "Hearing"}},
        {{"/home/ann/Documents/2024/case.plenwick", "/home/ann/Documents/2023/case.plenwick",
          "/home/ann/Hearing.plenwick"},
         {"case \u2014 2024", "case \u2014 2023", "Hearing"}},
        {{"/srv/Smith/2024/case.plenwick", "/home/Jones/2024/case.plenwick", "/home/Jones/case.plenwick"},
         {"case \u2014 Smith/2024", "case \u2014 Jones/2024", "case \u2014 home/Jones"}},
        {{"/case.plenwick", "/tmp/case.plenwick"}, {"case \u2014 /", "case \u2014 tmp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paths.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(recentMenuTexts(c.paths), c.texts);
    }
    // The menu shows them.
    Shell s;
    // The stored list is cleared first because the checks below look at fixed positions. The
    // folder 2023 is recorded before 2024, so 2024 comes first in the menu.
    QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/recently-used.xbel"));
    for (const QString& folder : {QStringLiteral("2023"), QStringLiteral("2024")}) {
        QDir().mkpath(s.folder.filePath(folder));
        QFile f(s.folder.filePath(folder + QStringLiteral("/case.plenwick")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        addToRecentlyUsed(f.fileName());
    }
    QMenu* recent = s.app->actions().recent;
    emit recent->aboutToShow();
    ASSERT_GE(recent->actions().size(), 2);
    EXPECT_EQ(recent->actions().at(0)->text(), QStringLiteral("case \u2014 2024"));
    EXPECT_EQ(recent->actions().at(1)->text(), QStringLiteral("case \u2014 2023"));
    // The stored list outlives this Shell, so it is emptied for the tests that run later in the
    // same environment.
    clearRecentProjects();
}

// Information is shown as information, titled for what it says, over the
// main window and without waiting; errors keep their own alert.
TEST(Shell, InformationIsNotShownAsAnError) {
    QWidget window;
    window.show();
    QtUiServices ui([&] { return &window; });
    // The message carries markup in a folder's name. The comparison of informativeText below shows
    // that the string reaches the box as given, neither escaped nor stripped.
    ui.inform(Information{QStringLiteral("No documents found"),
                          QStringLiteral("No documents were found in \u201CCase <b>2019</b>\u201D.")});
    auto* box = window.findChild<QMessageBox*>(QStringLiteral("informationAlert"));
    ASSERT_NE(box, nullptr) << "shown at once, inform returned";
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("No documents found"));
    EXPECT_EQ(box->text(), QStringLiteral("No documents found"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("No documents were found in \u201CCase <b>2019</b>\u201D."));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // A QPointer turns null when its object is deleted, so the wait below checks that the box is
    // destroyed after OK and not merely hidden. The plain pointer must not be used once the button
    // has been clicked.
    QPointer<QMessageBox> gone(box);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }));
}

TEST(Shell, EnablingRules) {
    Shell s;
    const AppActions& a = s.app->actions();
    // Without documents there is nothing to export or rebuild, and without a selection nothing to
    // move, rename or remove. The steps below lift these two conditions one after the other:
    // adding a document enables the first four, selecting a section the rest.
    for (const char* n : {"exportBundle", "exportIndex", "exportCSV", "rebuild", "moveUp", "moveDown", "rename", "remove"})
        EXPECT_FALSE(a[n]->isEnabled()) << n;
    s.addDocument();
    for (const char* n : {"exportBundle", "exportIndex", "exportCSV", "rebuild"}) EXPECT_TRUE(a[n]->isEnabled()) << n;
    s.model().setSelection(s.model().project().sections[0].id);
    for (const char* n : {"moveUp", "moveDown", "rename", "remove"}) EXPECT_TRUE(a[n]->isEnabled()) << n;
    EXPECT_EQ(a["toggleInspector"]->text(), "Hide Inspector");
    // The entry's text names what the next click will do, so it must change together with the
    // inspector's state.
    a["toggleInspector"]->trigger();
    EXPECT_FALSE(s.model().inspectorShown());
    EXPECT_EQ(a["toggleInspector"]->text(), "Show Inspector");
}

TEST(Shell, MenuItemsCallHooksSetAfterTheMenusWereBuilt) {
    // The menus exist once the Shell is built, before the hooks are set. The actions must
    // therefore look the hook up when they are triggered; a copy taken while building the menus
    // would still be empty, and both counts would stay 0.
    Shell s;
    int moreApps = 0, updates = 0;
    s.app->hooks().moreApps = [&] { ++moreApps; };
    s.app->hooks().checkForUpdates = [&] { ++updates; };
    s.app->actions()["moreApps"]->trigger();
    s.app->actions()["checkForUpdates"]->trigger();
    s.app->actions()["checkForUpdates"]->trigger();
    EXPECT_EQ(moreApps, 1);
    EXPECT_EQ(updates, 2);
}

TEST(Shell, CheckForUpdatesShowsOnlyWhenTheApplicationGivesACheck) {
    Shell s;
    QAction* check = s.app->actions()["checkForUpdates"];
    QMenu* help = s.app->actions().help;
    // The entry's visibility is settled each time the Help menu is about to show, which is why the
    // signal is emitted again after the hook is set. An empty lambda is enough, because what
    // counts is that a hook is there, not what it does.
    emit help->aboutToShow();  // a build without an update feed sets no hook
    EXPECT_FALSE(check->isVisible());
    s.app->hooks().checkForUpdates = [] {};
    emit help->aboutToShow();
    EXPECT_TRUE(check->isVisible());
}

TEST(Shell, MoveUpMovesADocumentOrSwapsASection) {
    Shell s;
    BundleProject p = s.model().project();
    BundleDocument a, b;
    a.title = "a";
    b.title = "b";
    // The sections hold copies of a and b that keep their ids, so b.id still finds the document in
    // the model. One has a and Two has b; moving b up gives One a and b and leaves Two empty, and
    // moving Two up then puts it before One.
    p.sections = {BundleSection{Uuid::random(), "One", true, {a}}, BundleSection{Uuid::random(), "Two", true, {b}}};
    s.model().setProject(p);
    s.model().setSelection(b.id);
    s.app->actions()["moveUp"]->trigger();  // first of its section: to the end of the one above
    EXPECT_EQ(s.model().project().sections[0].documents.size(), 2u);
    // p is still the project as it was before the first move. That does no harm here, because just
    // the section's id is taken from it.
    s.model().setSelection(p.sections[1].id);
    s.app->actions()["moveUp"]->trigger();
    EXPECT_EQ(s.model().project().sections[0].title, "Two");
}

TEST(Shell, DeleteInATextFieldNeverRemoves) {
    Shell s;
    s.addDocument();
    const Uuid doc = s.model().project().sections[0].documents[0].id;
    // The document is selected so that Remove is enabled and has a target. Without a selection the
    // Delete key could remove nothing, and the test would pass whatever the shortcut did.
    s.model().setSelection(doc);
    s.app->start();
    auto* field = new QLineEdit(s.app->window());
    field->setText("abc");
    // The main window is already on the screen, and a child added to a visible parent stays hidden
    // until it is shown itself. The window owns the field and deletes it.
    field->show();
    QApplication::setActiveWindow(s.app->window());
    field->setFocus();
    // With the cursor before the first letter, Delete turns "abc" into "bc". At the end of the
    // text it would change nothing, and the check could not tell whether the field got the key.
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "bc");
    EXPECT_EQ(s.model().project().documentCount(), 1);
}

TEST(Shell, AboutTextHasTheCreditsInLinuxWording) {
    for (const bool updates : {false, true}) {
        const QString text = PlenwickApplication::aboutText(updates);
        EXPECT_TRUE(text.startsWith("Builds one professional PDF from many documents"));
        EXPECT_NE(text.indexOf("your documents stay on this computer."), -1);
        EXPECT_TRUE(text.endsWith("Nothing about your documents is collected."));
        EXPECT_EQ(text.contains("updates"), updates) << "a build without a feed never looks for updates";
    }
}

// --version and --help answer on the terminal, so they need no display;
// a wrong option is told there too, and so is a missing display. Qt's own
// options (-style, -platform) are taken out first, with no display as with
// one: no display variable is set for any of these.
TEST(Shell, TerminalAnswersNeedNoDisplay) {
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) bare.remove(name);
    // The instance name holds the test's process id, so these runs cannot hand their files to a
    // Plenwick already running on the desktop and exit with 0 instead of giving the expected
    // answer.
    bare.insert("PLENWICK_INSTANCE", QStringLiteral("plenwick-terminal-%1").arg(QCoreApplication::applicationPid()));
    QProcessEnvironment unreachable = bare;
    unreachable.insert("DISPLAY", ":9999");  // no X server answers there
    const char* noDisplay = "No display found (DISPLAY or WAYLAND_DISPLAY): start Plenwick from a desktop session,\n"
                            "or try it under a virtual display: xvfb-run -a plenwick";
    struct Case {
        QStringList arguments;
        int code;
        const char* says;
        // Null stands for the bare environment, so a case names one only where it differs, as the
        // last case does with its unreachable display.
        const QProcessEnvironment* env = nullptr;
    };
    // A version or help option wins even when a file is named as well. Options meant for Qt take
    // their value with them: in "-style Fusion --version" the word Fusion must not be taken for a
    // file. With no such answer to give, the missing display is reported and the exit code is 1.
    const Case cases[] = {
        {{"--version"}, 0, "Plenwick " PLENWICK_VERSION_TEXT},
        {{"-v"}, 0, "Plenwick " PLENWICK_VERSION_TEXT},
        {{"--help"}, 0, "Builds one indexed bundle PDF from many documents."},
        {{"a.pdf", "--version"}, 0, "Plenwick " PLENWICK_VERSION_TEXT},
        {{"--no-such-option"}, 1, "Unknown option 'no-such-option'."},
        {{"-platform", "offscreen", "--version"}, 0, "Plenwick " PLENWICK_VERSION_TEXT},
        {{"-style", "Fusion", "--version"}, 0, "Plenwick " PLENWICK_VERSION_TEXT},
        {{"-style=Fusion", "--version"}, 0, "Plenwick " PLENWICK_VERSION_TEXT},
        {{"--style", "Fusion", "-reverse", "--help"}, 0, "Builds one indexed bundle PDF from many documents."},
        {{"-style", "Fusion", "--no-such-option"}, 1, "Unknown option 'no-such-option'."},
        {{"-style", "Fusion"}, 1, noDisplay},
        {{"file.pdf"}, 1, noDisplay},
        {{}, 1, noDisplay},
        {{"file.pdf"}, 1, "Couldn\u2019t open a window on the display \u201C:9999\u201D: start Plenwick", &unreachable},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.setProcessEnvironment(c.env ? *c.env : bare);
        p.start(QStringLiteral(PLENWICK_APP_BINARY), c.arguments);
        ASSERT_TRUE(p.waitForFinished(20000)) << c.arguments.join(' ').toStdString();
        // Both streams are joined, so the cases fix what is said and the exit code but not which
        // stream carries it.
        const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // Qt aborts the process when it cannot load a platform plugin, which counts as a crash and
        // not as a normal exit. Its own message then speaks of reinstalling the application, so
        // the last check in this loop makes sure that the program answered before Qt did.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.arguments.join(' ').toStdString() << ": " << said.toStdString();
        EXPECT_EQ(p.exitCode(), c.code) << c.arguments.join(' ').toStdString() << ": " << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << c.arguments.join(' ').toStdString() << ": " << said.toStdString();
        EXPECT_FALSE(said.contains("Reinstalling")) << said.toStdString();
    }
}

// A Word file's refusal names the version that `plenwick --version` prints.
TEST(Shell, WordFileRefusalNamesTheProgramsVersion) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(PLENWICK_APP_BINARY), {"--version"});
    ASSERT_TRUE(program.waitForFinished(20000));
    // simplified() drops the line's end, so the split gives exactly the two words. The version is
    // taken from the running program and not from the macro, so the check compares what users see
    // in both places.
    const QStringList words = QString::fromUtf8(program.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), 2) << words.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(words[0], QStringLiteral("Plenwick"));
    const QString version = words[1];
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(QString::fromStdString(SourceRefusal::of(SourceRefusal::Kind::wordFile, "Brief.docx").message),
              QStringLiteral("Brief.docx (Plenwick ") + version +
                  QStringLiteral(" takes PDFs and images; export Word files to PDF first)"));
}

TEST(Shell, SecondLaunchWithAnotherTempFolderForwardsItsFilesAndExits) {
    QTemporaryDir folder, otherTemp;
    const QString name = QStringLiteral("plenwick-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    EXPECT_TRUE(first.socketPath().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/"));
    SingleInstance again(name);
    EXPECT_FALSE(again.listen());  // the name is taken
    // The spy records signals from here on, so it is set up before the second process is started.
    QSignalSpy received(&first, &SingleInstance::received);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PLENWICK_INSTANCE", name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TMPDIR", otherTemp.path());  // the meeting place does not depend on it
    second.setProcessEnvironment(env);
    // The second launch gets bare file names and its own working folder. It must make them
    // absolute before it sends them, as the first launch cannot know that folder. Neither file
    // exists, so forwarding does not depend on that, and "b b.pdf" shows that a space does not
    // split a name.
    second.setWorkingDirectory(folder.path());
    second.start(QStringLiteral(PLENWICK_APP_BINARY), {"a.pdf", "b b.pdf"});
    // This wait runs the event loop in which the first instance accepts the connection and reads
    // the paths. Waiting for the process first would block this thread, and the message could not
    // be received meanwhile.
    ASSERT_TRUE(received.wait(20000));
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    const QStringList paths = received.at(0).at(0).toStringList();
    EXPECT_EQ(paths, (QStringList{folder.path() + "/a.pdf", folder.path() + "/b b.pdf"}));
}

TEST(Shell, ForwardsOnlyToASocketOfItsOwnUser) {
    const QString name = QStringLiteral("plenwick-foreign-%1").arg(QCoreApplication::applicationPid());
    SingleInstance launch(name);
    const QString path = launch.socketPath();
    ASSERT_FALSE(path.isEmpty());

    // A plain file in the socket's place.
    QFile plain(path);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(launch.forward({"/x.pdf"}, 500));

    // A listening socket that belongs to someone else (needs the right to
    // give a file away).
    QFile::remove(path);
    // The plain file is removed first because a local server cannot listen on a path that is
    // already taken.
    QLocalServer stranger;
    ASSERT_TRUE(stranger.listen(path));
    // Changing the owner succeeds only with the needed right. Without it this part is skipped and
    // the test goes on with the rest.
    if (::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0) {
        EXPECT_FALSE(launch.forward({"/x.pdf"}, 500));
        // The wait runs the event loop, so a connection attempt would have shown up as pending by
        // now. The refusal has to come before connecting, not after the paths were sent.
        QTest::qWait(50);
        EXPECT_FALSE(stranger.hasPendingConnections());
    }
    stranger.close();

    // The holder of the lock clears whatever was left and listens there.
    ASSERT_TRUE(launch.listen());
    QSignalSpy received(&launch, &SingleInstance::received);
    QLocalSocket other;  // a launch, without blocking this thread's server
    other.connectToServer(path);
    // A message is one line that holds a JSON array of paths and ends with a newline. The
    // receiving side and forward() have to agree on this form.
    other.write("[\"/y.pdf\"]\n");
    ASSERT_TRUE(received.wait(5000));
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"/y.pdf"});
}

TEST(Shell, WithoutARuntimeFolderTheInstanceMeetsInAPrivateCacheFolder) {
    QTemporaryDir shared;
    QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                             QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::WriteOther);
    // The variable belongs to the whole process and other tests read it, so its value is kept here
    // and put back at the end.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Two values lead to the cache folder: an empty one, and a folder that other users may read
    // and write, which is refused although it exists.
    for (const QByteArray& value : {QByteArray(), QFile::encodeName(shared.path())}) {
        qputenv("XDG_RUNTIME_DIR", value);
        const QString folder = SingleInstance::privateFolder();
        EXPECT_EQ(folder, QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/plenwick-instance");
        // Qt keeps these permissions in four hex digits for owner, user, group and others, so the
        // mask 0x0077 covers the last two.
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);  // group and others: nothing
    }
    qputenv("XDG_RUNTIME_DIR", runtime);
}

TEST(Shell, CloseWindowClosesWhicheverWindowIsActive) {
    Shell s;
    s.app->start();
    s.app->showSettings();
    SettingsWindow* settings = s.app->settingsWindow();
    QApplication::setActiveWindow(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
    QTest::keyClick(settings, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_TRUE(s.app->window()->isVisible());

    // This window has no parent and no actions of its own, so Ctrl+W must reach it through the
    // application. It lives on the stack and is closed, not deleted, so asking for its visibility
    // afterwards is fine.
    QWidget other;  // as the catalogue's window
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(s.app->window()->isVisible());
}

TEST(Shell, SettingsOpenOverTheMainWindow) {
    Shell s;
    s.app->start();
    s.app->window()->move(0, 0);
    QApplication::processEvents();
    s.app->showSettings();
    SettingsWindow* settings = s.app->settingsWindow();
    ASSERT_TRUE(settings->windowHandle());
    // The transient parent tells the window system to keep the settings above the main window. It
    // is set on the native windows, which is why the handle is checked first.
    EXPECT_EQ(settings->windowHandle()->transientParent(), s.app->window()->windowHandle());
    // Over the main window and on its screen (the test screen is smaller
    // than the main window, so not exactly centred).
    EXPECT_TRUE(s.app->window()->frameGeometry().contains(settings->frameGeometry()))
        << settings->frameGeometry().x() << "," << settings->frameGeometry().y() << " "
        << s.app->window()->frameGeometry().x() << "," << s.app->window()->frameGeometry().y();
    const QRect area = settings->screen()->availableGeometry(), f = settings->frameGeometry();
    EXPECT_TRUE(area.contains(f)) << area.width() << "x" << area.height() << " " << f.x() << "," << f.y() << " "
                                  << f.width() << "x" << f.height();
}

TEST(Shell, ModuleTextsFollowTheApplicationsLanguage) {
    // Spanish user, English-only application: no Spanish in the menus.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    Shell s;
    // The default locale belongs to the whole process, so it is put back as soon as the Shell is
    // built. The Spanish default was in force while the menu texts were made, and that is what the
    // checks below are about.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(s.app->actions()["closeWindow"]->text(), "Close Window");
    EXPECT_EQ(s.app->actions()["help"]->text(), "Plenwick Help");
    EXPECT_EQ(s.app->actions().help->title(), "&Help");
}

TEST(Shell, UndoServesTheFocusedFieldThenTheWindow) {
    Shell s;
    QLineEdit* field = s.startAndFocusAField();
    ASSERT_TRUE(field);
    const QString before = field->text();
    QAction* undo = s.app->actions()["undo"];
    EXPECT_FALSE(undo->isEnabled());
    QTest::keyClicks(field, "Smith");
    ASSERT_TRUE(undo->isEnabled());  // the field's own typing
    EXPECT_EQ(undo->text(), "Undo");
    // One trigger takes back all five letters, since typing in one go is a single undo step for
    // the field. After it the field has nothing left to undo, which the next part relies on.
    undo->trigger();
    EXPECT_EQ(field->text(), before);

    // With nothing of the field's own left, the window's stack.
    int undone = 0;
    // Pushing a command calls its redo(), which does nothing here as it is not overridden, so the
    // count rises only through undo(). The stack takes ownership of the command.
    struct Step : QUndoCommand {
        int* count;
        explicit Step(int* c) : QUndoCommand(QStringLiteral("Rename")), count(c) {}
        void undo() override { ++*count; }
    };
    s.app->undoStack()->push(new Step(&undone));
    EXPECT_EQ(undo->text(), "Undo Rename");
    // The key goes to the field, which still has the focus. With no typing of its own to take
    // back, the window's command is undone, and exactly once, so the key is not handled twice.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone, 1);
}

// Menu keys work from a text field that has no use of its own for them:
// Ctrl+E exports from the inspector's fields; the editing keys stay theirs.
TEST(Shell, MenuKeysWorkFromTextFields) {
    Shell s;
    // The export action is disabled without a document, and Ctrl+E would then do nothing.
    s.addDocument();
    QLineEdit* field = s.startAndFocusAField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "Smith");
    QTest::keyClick(field, Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(s.ui->saved.size(), 1u) << "Ctrl+E opened the export panel";
    EXPECT_EQ(s.ui->saved[0].title, "Export Bundle PDF");
    // Select all and Delete are the field's.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), field->text());
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(s.model().project().documentCount(), 1) << "Delete removed no document";
}

// Without a browser, Help says so and gives the address.
TEST(Shell, HelpWithoutABrowserGivesTheAddress) {
    Shell s;
    // The opener is a program to run. The command "false" starts and then reports failure, while
    // the missing path below cannot be started at all; both must end in an error for the user.
    s.app->opener = QStringLiteral("false");
    s.app->openHelp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model().error().has_value(); }, 5000));
    EXPECT_TRUE(s.model().error()->contains(productPage().toString())) << s.model().error()->toStdString();
    // The error is cleared before the next try, because otherwise the following wait would be met
    // at once by the old one.
    s.model().setError(std::nullopt);
    s.app->opener = QStringLiteral("/nonexistent/xdg-open");
    s.app->openHelp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.model().error().has_value(); }, 5000));
    s.model().setError(std::nullopt);
    s.app->opener = QStringLiteral("true");  // a browser took it
    s.app->openHelp();
    // The failure is reported some time after openHelp() returns, so the test gives a late error
    // the chance to appear before it checks that there is none.
    QTest::qWait(300);
    EXPECT_FALSE(s.model().error());
}

}  // namespace
}  // namespace plenwick::app

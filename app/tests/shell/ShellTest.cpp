// The application shell offscreen: the window, the menus and their rules,
// and a second launch handing its files to the first.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "PlenwickApplication.h"
#include "app/backend/RecentDocuments.h"
#include "SingleInstance.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

struct Shell {
    QTemporaryDir folder;
    std::shared_ptr<test::FakeUi> ui = std::make_shared<test::FakeUi>();
    std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
    std::shared_ptr<test::FakeBuildBackend> backend = std::make_shared<test::FakeBuildBackend>();
    std::unique_ptr<PlenwickApplication> app;
    Shell() {
        AppServices s;
        s.ui = ui;
        s.timers = timers;
        s.build = backend;
        s.settings = std::make_shared<test::FakeSettings>();
        s.previewFolder = folder.path() + "/preview";
        app = std::make_unique<PlenwickApplication>(s, false);
    }
    AppModel& model() { return *app->model(); }
    void addDocument() {
        BundleProject p = model().project();
        BundleDocument d;
        d.title = "Lease";
        d.pageCount = 1;
        p.sections[0].documents.push_back(d);
        model().setProject(p);
    }
};

TEST(Shell, WindowSizes) {
    Shell s;
    EXPECT_EQ(s.app->window()->size(), QSize(1360, 860));
    EXPECT_EQ(s.app->window()->minimumSize(), QSize(1040, 640));
    EXPECT_EQ(s.app->window()->windowTitle(), "Untitled Bundle");
}

TEST(Shell, MenuTextsOrderAndShortcuts) {
    Shell s;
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
        ASSERT_TRUE(a[name]) << name;
        EXPECT_EQ(a[name]->shortcut(), key) << name;
    }
}

// File ▸ Open Recent offers the project files used last that still exist,
// newest first, opens one when chosen, and Clear Menu empties it.
TEST(Shell, OpenRecentListsExistingProjectsNewestFirst) {
    Shell s;
    QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/recently-used.xbel"));
    const QString older = s.folder.filePath(QStringLiteral("Older hearing.plenwick"));
    const QString gone = s.folder.filePath(QStringLiteral("Gone.plenwick"));
    const QString newer = s.folder.filePath(QStringLiteral("Newer hearing.plenwick"));
    const QString pdf = s.folder.filePath(QStringLiteral("Claim.pdf"));
    for (const QString& path : {older, gone, newer, pdf}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a project");
    }
    for (const QString& path : {older, gone, pdf, newer}) addToRecentlyUsed(path);
    QFile::remove(gone);

    QMenu* recent = s.app->actions().recent;
    ASSERT_NE(recent, nullptr);
    emit recent->aboutToShow();
    QStringList texts;
    for (QAction* a : recent->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Newer hearing", "Older hearing", "-", "Clear Menu"}));

    recent->actions().at(1)->trigger();
    ASSERT_TRUE(s.model().error().has_value()) << "the chosen file was opened (and refused: it is no project)";
    EXPECT_TRUE(s.model().error()->contains(QStringLiteral("Older hearing.plenwick")));
    s.model().setError(std::nullopt);

    recent->actions().last()->trigger();  // Clear Menu
    emit recent->aboutToShow();
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions().first()->text(), QStringLiteral("Clear Menu"));
    EXPECT_FALSE(recent->actions().first()->isEnabled());
    EXPECT_EQ(recentProjects(), QStringList());
}

TEST(Shell, EnablingRules) {
    Shell s;
    const AppActions& a = s.app->actions();
    for (const char* n : {"exportBundle", "exportIndex", "exportCSV", "rebuild", "moveUp", "moveDown", "rename", "remove"})
        EXPECT_FALSE(a[n]->isEnabled()) << n;
    s.addDocument();
    for (const char* n : {"exportBundle", "exportIndex", "exportCSV", "rebuild"}) EXPECT_TRUE(a[n]->isEnabled()) << n;
    s.model().setSelection(s.model().project().sections[0].id);
    for (const char* n : {"moveUp", "moveDown", "rename", "remove"}) EXPECT_TRUE(a[n]->isEnabled()) << n;
    EXPECT_EQ(a["toggleInspector"]->text(), "Hide Inspector");
    a["toggleInspector"]->trigger();
    EXPECT_FALSE(s.model().inspectorShown());
    EXPECT_EQ(a["toggleInspector"]->text(), "Show Inspector");
}

TEST(Shell, MenuItemsCallHooksSetAfterTheMenusWereBuilt) {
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

TEST(Shell, MoveUpMovesADocumentOrSwapsASection) {
    Shell s;
    BundleProject p = s.model().project();
    BundleDocument a, b;
    a.title = "a";
    b.title = "b";
    p.sections = {BundleSection{Uuid::random(), "One", true, {a}}, BundleSection{Uuid::random(), "Two", true, {b}}};
    s.model().setProject(p);
    s.model().setSelection(b.id);
    s.app->actions()["moveUp"]->trigger();  // first of its section: to the end of the one above
    EXPECT_EQ(s.model().project().sections[0].documents.size(), 2u);
    s.model().setSelection(p.sections[1].id);
    s.app->actions()["moveUp"]->trigger();
    EXPECT_EQ(s.model().project().sections[0].title, "Two");
}

TEST(Shell, DeleteInATextFieldNeverRemoves) {
    Shell s;
    s.addDocument();
    const Uuid doc = s.model().project().sections[0].documents[0].id;
    s.model().setSelection(doc);
    s.app->start();
    auto* field = new QLineEdit(s.app->window());
    field->setText("abc");
    field->show();
    QApplication::setActiveWindow(s.app->window());
    field->setFocus();
    field->setCursorPosition(0);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "bc");
    EXPECT_EQ(s.model().project().documentCount(), 1);
}

TEST(Shell, AboutTextHasTheCreditsInLinuxWording) {
    const QString text = PlenwickApplication::aboutText();
    EXPECT_TRUE(text.startsWith("Builds one professional PDF from many documents"));
    EXPECT_NE(text.indexOf("your documents stay on this computer."), -1);
    EXPECT_TRUE(text.endsWith("Nothing about your documents is collected."));
}

TEST(Shell, SecondLaunchForwardsItsFilesAndExits) {
    QTemporaryDir folder;
    const QString name = QStringLiteral("plenwick-test-%1").arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    ASSERT_TRUE(first.listen());
    SingleInstance again(name);
    EXPECT_FALSE(again.listen());  // the name is taken
    QSignalSpy received(&first, &SingleInstance::received);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PLENWICK_INSTANCE", name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(folder.path());
    second.start(QStringLiteral(PLENWICK_APP_BINARY), {"a.pdf", "b b.pdf"});
    ASSERT_TRUE(received.wait(20000));
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    const QStringList paths = received.at(0).at(0).toStringList();
    EXPECT_EQ(paths, (QStringList{folder.path() + "/a.pdf", folder.path() + "/b b.pdf"}));
}

}  // namespace
}  // namespace plenwick::app

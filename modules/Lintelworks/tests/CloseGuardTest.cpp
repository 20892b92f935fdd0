// The close guard, the window reader and the menu baseline on real widgets
// (offscreen).
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "lintelworks/CloseGuard.h"
#include "lintelworks/MenuBaseline.h"
#include "lintelworks/PackageLanguage.h"

using namespace lintelworks;

namespace {

struct GuardReset {
    GuardReset() { CloseGuard::shared().shouldClose = [] { return true; }; }
    ~GuardReset() { CloseGuard::shared().shouldClose = [] { return true; }; }
};

TEST(CloseGuard, CloseButtonAsksTheCheck) {
    GuardReset reset;
    QMainWindow window;
    QWidget* content = new QWidget;
    window.setCentralWidget(content);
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
    answer = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(asked, 2);
}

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
    EXPECT_TRUE(CloseGuard::shared().request(&main));
    EXPECT_EQ(asked, 2);  // asked once, not again by the close it started
    EXPECT_FALSE(main.isVisible());
}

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
    resetPackageLanguageForTests();
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu("File");
    file->addAction("Open");
    QAction* save = file->addAction("Save Project");
    bool helped = false;
    auto added = addMenuBaseline(window.menuBar(), file, save, CloseWindowAction::performClose(),
                                 MenuHelp::make("Plenwick", {}, [&] { helped = true; }));
    const auto actions = file->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[1], added.closeWindow);
    EXPECT_EQ(added.closeWindow->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    ASSERT_TRUE(added.help);
    EXPECT_EQ(added.help->text(), helpTitle("Plenwick"));
    added.help->trigger();
    EXPECT_TRUE(helped);

    QMainWindow bare;
    QMenu* file2 = bare.menuBar()->addMenu("File");
    auto none = addMenuBaseline(bare.menuBar(), file2, nullptr, CloseWindowAction::guarded(), std::nullopt);
    EXPECT_EQ(none.helpMenu, nullptr);
    EXPECT_EQ(file2->actions().size(), 1);
}

TEST(MenuBaseline, TextsInEnglishAndSpanish) {
    EXPECT_EQ(packageLanguage({}, {"es-AR"}), "es");
    qputenv("LANGUAGE", "es_ES");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    resetPackageLanguageForTests();
    EXPECT_EQ(closeWindowTitle(), "Cerrar ventana");
    EXPECT_EQ(helpTitle("Plenwick"), "Ayuda de Plenwick");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    resetPackageLanguageForTests();
    EXPECT_EQ(closeWindowTitle(), "Close Window");
    EXPECT_EQ(helpTitle("Plenwick"), "Plenwick Help");
}

}  // namespace

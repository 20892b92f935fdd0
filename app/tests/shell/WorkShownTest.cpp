// Work the user waits for (reading the documents added) is shown while the
// window goes on: a busy pointer at once, a progress window over the main
// window from the start (quick work shows none) with a Cancel, both gone at
// its end.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "QtUiServices.h"

namespace plenwick::app {
namespace {

QWidget* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("workProgress") && w->isVisible()) return w;
    return nullptr;
}

TEST(WorkShown, ProgressFromTheStartWithACancelThatStopsOnce) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtUiServices ui([&window] { return &window; });
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);

    int cancelled = 0;
    EXPECT_FALSE(ui.working());
    ui.beginWork(QStringLiteral("Adding 3 documents\u2026"), 3, [&] { ++cancelled; });
    EXPECT_TRUE(ui.working());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor) << "the window still takes the pointer";
    // Shown by the event loop, which runs while the files are read.
    ASSERT_TRUE(QTest::qWaitFor([] { return progressWindow() != nullptr; }, QtUiServices::progressAfterMs + 1000));
    QWidget* shown = progressWindow();
    EXPECT_EQ(shown->parentWidget(), &window);
    EXPECT_FALSE(shown->isModal()) << "the window and its menus keep working meanwhile";
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("workText"))->text(), QStringLiteral("Adding 3 documents\u2026"));
    auto* bar = shown->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 0) << "progress shows from the start";
    ui.workProgress(1);
    ui.workProgress(2);
    EXPECT_EQ(bar->value(), 2);

    auto* cancel = shown->findChild<QPushButton*>(QStringLiteral("workCancel"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_EQ(progressWindow(), shown) << "shown until the file being read is done";
    QTest::keyClick(shown, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1) << "a Cancel stops once";
    ui.workProgress(3);
    EXPECT_EQ(bar->value(), 3);

    ui.endWork();
    EXPECT_FALSE(ui.working());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(progressWindow(), nullptr);
}

TEST(WorkShown, QuickWorkShowsNoWindow) {
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtUiServices ui([&window] { return &window; });
    ui.beginWork(QStringLiteral("Adding 1 document\u2026"), 1, [] {});
    ui.workProgress(1);
    ui.endWork();
    QTest::qWait(QtUiServices::progressAfterMs + 100);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace plenwick::app

// Work on the main thread (reading the documents added) is shown: a busy
// pointer at once, a progress window over the main window once it takes a
// while, both gone at its end.
#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "QtUiServices.h"

namespace plenwick::app {
namespace {

QProgressDialog* progressWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) return p;
    return nullptr;
}

TEST(WorkShown, ABusyPointerAtOnceAndProgressOnceItTakesAWhile) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QtUiServices ui([&window] { return &window; });
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);

    EXPECT_FALSE(ui.working());
    ui.beginWork(QStringLiteral("Adding 3 documents\u2026"), 3);
    EXPECT_TRUE(ui.working());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui.workProgress(1);
    EXPECT_EQ(progressWindow(), nullptr) << "quick work shows no progress window";
    QThread::msleep(QtUiServices::progressAfterMs + 50);
    ui.workProgress(2);
    QProgressDialog* shown = progressWindow();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->labelText(), QStringLiteral("Adding 3 documents\u2026"));
    EXPECT_EQ(shown->maximum(), 3);
    EXPECT_EQ(shown->value(), 2);
    EXPECT_EQ(shown->parentWidget(), &window);
    EXPECT_FALSE(shown->isModal()) << "the user's input is not handed to the window meanwhile";
    // Work within work counts as one.
    ui.beginWork(QStringLiteral("inner"), 1);
    ui.endWork();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ui.workProgress(3);
    EXPECT_EQ(shown->value(), 3);

    ui.endWork();
    EXPECT_FALSE(ui.working());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(progressWindow(), nullptr);
}

}  // namespace
}  // namespace plenwick::app

// Screenshots for review of the save panel after a refused name: the
// refusal over the panel, then the panel still open for another name. Runs
// only when PLENWICK_SCREENSHOT_DIR names a folder (under Xvfb with
// PLENWICK_TEST_DISPLAY=1: the whole screen is taken).
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "QtUiServices.h"

namespace plenwick::app {
namespace {

// saveFile blocks in the panel's own event loop, so a timer plays the user. The first tick that
// finds the panel types a name that gets refused, a later tick photographs and closes the refusal,
// and the next tick on the panel photographs it still open and cancels it.
TEST(Screenshots, SavePanelAfterARefusedName) {
    const QString out = qEnvironmentVariable("PLENWICK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "set PLENWICK_SCREENSHOT_DIR to take screenshots";
    QDir().mkpath(out);
    // The screen width goes into each file name, so runs at different widths don't overwrite each
    // other's pictures.
    const QString at = QString::number(QGuiApplication::primaryScreen()->size().width());
    QTemporaryDir dir;
    QWidget window;
    window.resize(QGuiApplication::primaryScreen()->size());
    window.show();
    QtUiServices ui([&window] { return &window; });
    SaveRequest request;
    request.title = QStringLiteral("Export Bundle PDF");
    request.suggestedName = QStringLiteral("Hearing Bundle.pdf");
    request.extension = QStringLiteral("pdf");
    request.nameFilters = {QStringLiteral("PDF files (*.pdf *.PDF)")};
    request.message = QStringLiteral(
        "One PDF with the cover, index links, dividers, page labels and bookmarks. Your documents aren’t changed.");
    request.folder = dir.path();
    // Goes by the name alone, so no pipe has to exist. The test types "pipe", and the check
    // matches once the extension has been added: "pipe.pdf".
    request.refusal = [](const QString& path) -> std::optional<QString> {
        if (QFileInfo(path).fileName() == QStringLiteral("pipe.pdf"))
            return QStringLiteral("“pipe.pdf” is a named pipe, not a regular file. Choose another name.");
        return std::nullopt;
    };
    int step = 0;
    QTimer poll;
    poll.setInterval(400);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto shot = [&](const char* name) {
            QGuiApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/%1-%2.png").arg(name, at));
        };
        // Handled before the panel, because the box is the active modal widget while it stands
        // over it. Returning here leaves step unchanged.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            shot("save-panel-refusal");
            box->buttons().front()->click();
            return;
        }
        auto* panel = qobject_cast<QFileDialog*>(modal);
        if (!panel) return;
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (step == 0) {
            name->setText(QStringLiteral("pipe"));
            // Queued so that accept runs after this handler has returned. The refusal box then
            // runs an event loop in which the poll can fire again and close it.
            QMetaObject::invokeMethod(static_cast<QDialog*>(panel), "accept", Qt::QueuedConnection);
        } else if (step == 1) {
            shot("save-panel-after-refusal");
            panel->reject();
        }
        // Counts only the ticks that found the panel: 0 types the name, 1 takes the picture and
        // cancels, which leaves the 2 expected at the end.
        ++step;
    });
    poll.start();
    EXPECT_TRUE(ui.saveFile(request).isEmpty());
    EXPECT_EQ(step, 2);
}

// Work begun just after a file panel closes: the screen is taken at once
// (the panel still painted over the window), and after beginWork (the
// window painted again, the busy pointer up), then with the progress window.
TEST(Screenshots, WorkAfterAPanelCloses) {
    const QString out = qEnvironmentVariable("PLENWICK_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "set PLENWICK_SCREENSHOT_DIR to take screenshots";
    QDir().mkpath(out);
    const QString at = QString::number(QGuiApplication::primaryScreen()->size().width());
    QTemporaryDir dir;
    QWidget window;
    window.setStyleSheet(QStringLiteral("background: #d8e4f0;"));
    window.resize(QGuiApplication::primaryScreen()->size());
    window.show();
    // The window must be on screen and painted before the panel opens, or the later pictures would
    // not show what the panel left behind.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);
    QtUiServices ui([&window] { return &window; });
    QTimer poll;
    poll.setInterval(300);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Chooses the temporary folder itself, which the request permits through folders, so
            // openFiles has something to return.
            panel->selectFile(dir.path());
            static_cast<QDialog*>(panel)->accept();
        }
    });
    poll.start();
    OpenRequest request;
    request.title = QStringLiteral("Add Documents");
    request.folders = true;
    request.folder = dir.path();
    EXPECT_FALSE(ui.openFiles(request).isEmpty());
    poll.stop();
    auto shot = [&](const char* name) {
        QGuiApplication::primaryScreen()->grabWindow(0).save(out + QStringLiteral("/%1-%2.png").arg(name, at));
    };
    // Nothing may run the event loop between openFiles returning and this picture, since the
    // window could then repaint and the moment would be lost.
    shot("work-panel-just-closed");
    ui.beginWork(QStringLiteral("Adding 31 documents\u2026"), 31, [] {});
    shot("work-begun");
    // Waits 50 ms beyond progressAfterMs, counted from beginWork, so that the delay has passed
    // before progress is reported.
    QTest::qWait(QtUiServices::progressAfterMs + 50);
    ui.workProgress(12);
    QTest::qWait(100);
    // No wait follows this second report, so the picture shows what the call itself has put on the
    // screen, without help from the event loop.
    ui.workProgress(13);
    shot("work-progress");
    ui.endWork();
}

}  // namespace
}  // namespace plenwick::app

// The window's buttons and drops against the model's real document actions:
// samples, the open panel behind Return, dropped files read by the core.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/backend/CoreBackend.h"
#include "app/model/AppModel.h"
#include "app/views/EmptyState.h"
#include "app/views/MainWindow.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

// Runs the window's own buttons, keys and drops through a real model with the core's source
// backend, while builds, timers, settings and dialogs are fakes. Each test acts on the window,
// waits for the model where work runs on another thread, then reads the project and the window.
// The fixture shows the window before a test starts, so events reach exposed widgets. Its
// temporary folder holds the preview folder and the PDFs that pdf() writes for the drop test.
struct ActionsFixture : ::testing::Test {
    QTemporaryDir folder;
    std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
    std::shared_ptr<test::FakeUi> ui = std::make_shared<test::FakeUi>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        AppServices s;
        s.build = std::make_shared<test::FakeBuildBackend>();
        s.sources = makeCoreSourceBackend();
        s.ui = ui;
        s.timers = timers;
        s.settings = std::make_shared<test::FakeSettings>();
        s.previewFolder = folder.filePath(QStringLiteral("preview"));
        model = std::make_unique<AppModel>(false, s);
        window = std::make_unique<MainWindow>(model.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window was given a raw pointer to the model, so it goes first and never outlives
        // what it points to.
        window.reset();
        model.reset();
    }
    QString pdf(const QString& path, int pages) {
        QPdfWriter writer(path);
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int i = 0; i < pages; ++i) {
            // A QPdfWriter starts on its first page, so newPage() is called only from the second
            // round on: three pages take two calls.
            if (i > 0) writer.newPage();
            painter.fillRect(QRect(40, 40, 100, 100), Qt::black);
        }
        return path;
    }
};

TEST_F(ActionsFixture, ASampleReplacesTheProjectAndShowsThePreview) {
    model->setEdited(true);
    QMenu* menu = window->emptyState()->sampleMenu();
    menu->actions().at(0)->trigger();
    EXPECT_EQ(model->project().documentCount(), 0) << "drawn on a worker thread, not in the click";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->drawingSample(); }, 30000));
    EXPECT_TRUE(ui->asked.empty()) << "no question about unsaved changes";
    EXPECT_GT(model->project().documentCount(), 0);
    EXPECT_FALSE(window->showsEmptyState());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Hearing Bundle"));
}

TEST_F(ActionsFixture, ReturnOpensThePanelAndCancelKeepsTheEmptyState) {
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_EQ(ui->opened.size(), 1u);
    EXPECT_TRUE(ui->opened[0].multiple);
    EXPECT_TRUE(window->showsEmptyState());
}

TEST_F(ActionsFixture, DroppedFilesAndAFolderAreAddedInOrder) {
    QDir(folder.path()).mkdir(QStringLiteral("scans"));
    const QStringList paths = {pdf(folder.filePath(QStringLiteral("b.pdf")), 1),
                               pdf(folder.filePath(QStringLiteral("a.pdf")), 2),
                               pdf(folder.filePath(QStringLiteral("c.pdf")), 1), folder.filePath(QStringLiteral("scans"))};
    // Written after the top-level files but before the drop, since the folder is read then. The
    // names tell number order from text order: as text "10.pdf" sorts before "2.pdf", yet 2 is
    // expected first, while the dropped files keep the order b, a, c.
    pdf(folder.filePath(QStringLiteral("scans/2.pdf")), 1);
    pdf(folder.filePath(QStringLiteral("scans/10.pdf")), 3);
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QWidget* target = window->emptyState();
    const QPoint at = target->rect().center();
    // The events keep only a pointer to the mime data, so it must live until both are delivered;
    // sendEvent returns after delivery, which lets everything stay on the stack.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(model->waitForReading(20000));
    std::vector<std::string> names;
    for (const BundleSection& s : model->project().sections)
        for (const BundleDocument& d : s.documents) names.push_back(d.fileName);
    EXPECT_EQ(names, (std::vector<std::string>{"b.pdf", "a.pdf", "c.pdf", "2.pdf", "10.pdf"}));
    EXPECT_FALSE(window->showsEmptyState());
}

}  // namespace
}  // namespace plenwick::app

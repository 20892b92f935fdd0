// The main window offscreen: title, toolbar, detail column, inspector, drops,
// the Return key and the error alert, over a model with fake services.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QScrollBar>
#include <QPdfView>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/model/AppModel.h"
#include "app/views/EmptyState.h"
#include "app/views/MainWindow.h"
#include "app/views/PdfPreview.h"
#include "app/views/Colors.h"
#include "app/views/PreviewPane.h"
#include "samples/SampleBundles.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

// Checks what the main window shows and does as its model changes, and what it tells the model
// when the user acts. WindowFixture pairs the window with a fake build backend whose warnings and
// timing a test can set. PreviewWindow does the same with PdfBackend, which writes real PDFs, for
// tests that need pages to scroll through. In both, an edit schedules a build that starts only
// when the fake timers advance, so the usual order is edit, advance, waitForIdle, then look.
// Changes to the backend's answers go in before the advance.
struct WindowFixture : ::testing::Test {
    QTemporaryDir folder;
    std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
    std::shared_ptr<test::FakeBuildBackend> backend = std::make_shared<test::FakeBuildBackend>();
    std::shared_ptr<test::FakeUi> ui = std::make_shared<test::FakeUi>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        AppServices s;
        s.build = backend;
        s.ui = ui;
        s.timers = timers;
        s.settings = std::make_shared<test::FakeSettings>();
        s.previewFolder = folder.path() + QStringLiteral("/PlenwickPreview");
        model = std::make_unique<AppModel>(false, s);
        window = std::make_unique<MainWindow>(model.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // The window works on a raw pointer to the model, so it is destroyed while the model still
        // exists.
        window.reset();
        model.reset();
    }
    // Edits a copy of the project and hands it back whole, so the model sees one change as it
    // would from the user. The document goes into the last section, which must exist, since back()
    // on an empty list is undefined. No PDF is written: the two pages are only declared, which is
    // enough for the fake backend.
    void addDocument(const std::string& title) {
        BundleProject p = model->project();
        BundleDocument d;
        d.title = title;
        d.fileName = title + ".pdf";
        d.pageCount = 2;
        p.sections.back().documents.push_back(d);
        model->setProject(p);
    }
};

TEST_F(WindowFixture, TitleFollowsNameAndEditedMark) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled Bundle"));
    model->setEdited(true);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Untitled Bundle \u2014 Edited"));
    BundleProject p = model->project();
    p.cover.title = "Smith v Jones";
    model->setProject(p);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Smith v Jones \u2014 Edited"));
    // Once the project has a path, the file's name without its extension takes over from the cover
    // title "Smith v Jones".
    model->setProjectPath(folder.filePath(QStringLiteral("Hearing 12.plenwick")));
    model->setEdited(false);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Hearing 12"));
}

TEST_F(WindowFixture, DocumentCountChoosesEmptyStateOrPreviewAndEnablesActions) {
    // The cover is on, so the model builds a preview of it; the window still
    // shows the empty state.
    timers->advance(350ms);
    // The build starts when fake time passes its delay, so the advance comes before the wait; the
    // wait then covers the build itself, which runs in real time.
    ASSERT_TRUE(model->waitForIdle(10000));
    ASSERT_TRUE(model->previewPath().has_value());
    EXPECT_TRUE(window->showsEmptyState());
    EXPECT_EQ(window->previewPane(), nullptr);
    for (auto which : {ToolbarAction::addDocuments, ToolbarAction::addSection, ToolbarAction::preset,
                       ToolbarAction::inspector})
        EXPECT_TRUE(window->action(which)->isEnabled());
    EXPECT_FALSE(window->action(ToolbarAction::rebuild)->isEnabled());
    EXPECT_FALSE(window->action(ToolbarAction::exportPdf)->isEnabled());
    QStringList samples;
    for (QAction* a : window->emptyState()->sampleMenu()->actions()) samples << a->text();
    EXPECT_EQ(samples, (QStringList{QStringLiteral("Hearing bundle (made-up claim)"),
                                    QStringLiteral("Exhibit binder, A to F"),
                                    QStringLiteral("Real-estate closing binder")}));

    addDocument("Claim form");
    EXPECT_FALSE(window->showsEmptyState());
    ASSERT_NE(window->previewPane(), nullptr);
    EXPECT_TRUE(window->previewPane()->isVisible());
    EXPECT_TRUE(window->action(ToolbarAction::rebuild)->isEnabled());
    EXPECT_TRUE(window->action(ToolbarAction::exportPdf)->isEnabled());
    // The added document has scheduled a build, but fake time has not moved since, so the line
    // still gives the cover build's figures. Without any finished build it would read "Building…",
    // as the pane's own test below expects.
    EXPECT_EQ(window->previewPane()->statusLabel()->text().toStdString(),
              "1 pages \u00B7 0 documents \u00B7 built in 0.2 s")
        << "the counts of the last finished build, the cover's";

    // Taking out the last document brings the count back to zero, so this checks the way back as
    // well as the way in.
    model->removeDocuments({model->project().sections.back().documents.back().id});
    EXPECT_TRUE(window->showsEmptyState());
    EXPECT_FALSE(window->action(ToolbarAction::exportPdf)->isEnabled());
}

TEST_F(WindowFixture, ToolbarTooltipsAndPresetMenu) {
    EXPECT_EQ(window->action(ToolbarAction::addDocuments)->toolTip(), QStringLiteral("Add PDFs or images (Ctrl+Shift+O)"));
    EXPECT_EQ(window->action(ToolbarAction::inspector)->toolTip(), QStringLiteral("Show or hide the options (Ctrl+Alt+I)"));
    EXPECT_EQ(window->action(ToolbarAction::preset)->toolTip(),
              QStringLiteral("Start from a preset (examples; check your own rules)"));
    for (auto which : {ToolbarAction::addDocuments, ToolbarAction::rebuild, ToolbarAction::exportPdf})
        EXPECT_TRUE(window->action(which)->shortcut().isEmpty()) << "shortcuts belong to the menu commands";

    PresetMenu* menu = window->presetMenu();
    ASSERT_EQ(menu->actions().size(), 6);
    EXPECT_EQ(menu->actions()[2]->text(), QStringLiteral("Real-estate closing binder"));
    EXPECT_EQ(menu->actions()[2]->toolTip(),
              QStringLiteral("Table of contents with dot leaders, numbered tabs, a tab sheet per document."));

    // Chosen with the keyboard: down to the second entry, Return.
    menu->popup(window->mapToGlobal(QPoint(100, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // A menu just popped up has no active entry: the first Down lands on entry 0, the second on
    // entry 1.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), menu->actions()[1]);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(model->project().preset, Preset::exhibitBinder);
    EXPECT_FALSE(menu->isVisible());

    // Chosen with the mouse.
    menu->popup(window->mapToGlobal(QPoint(100, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QWidget* batesRow = nullptr;
    // The rows are widgets inside the menu, so the one to click is found by asking which action
    // lies under each widget's centre. geometry() is in the parent's coordinates, which are the
    // menu's own for a row placed directly in it.
    for (QWidget* w : menu->findChildren<QWidget*>())
        if (menu->actionAt(w->geometry().center()) == menu->actions()[5]) batesRow = w;
    ASSERT_NE(batesRow, nullptr);
    QTest::mouseClick(batesRow, Qt::LeftButton, {}, batesRow->rect().center());
    EXPECT_EQ(model->project().preset, Preset::batesOnly);
}

TEST_F(WindowFixture, InspectorHiddenByButtonOrByDraggingItShut) {
    QWidget* column = window->inspectorColumn();
    EXPECT_TRUE(column->isVisible());
    // The splitter holds the sidebar at index 0, the preview or empty state at 1 and the inspector
    // at 2.
    EXPECT_EQ(window->splitter()->sizes().value(0), MainWindow::sidebarIdeal);
    EXPECT_EQ(window->splitter()->sizes().value(2), MainWindow::inspectorIdeal);

    window->action(ToolbarAction::inspector)->trigger();
    EXPECT_FALSE(model->inspectorShown());
    EXPECT_FALSE(column->isVisible());
    window->action(ToolbarAction::inspector)->trigger();
    EXPECT_TRUE(model->inspectorShown());
    EXPECT_TRUE(column->isVisible());
    EXPECT_EQ(window->splitter()->sizes().value(2), MainWindow::inspectorIdeal);

    // Dragging the inspector's edge to the window's right edge folds it away.
    QSplitterHandle* handle = window->splitter()->handle(2);
    // QSplitter numbers a handle after the widget to its right or below, so handle 2 is the
    // inspector's left edge. The positions below are relative to the handle.
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    // Two moves, 200 and then 400 pixels to the right, make this a drag in steps rather than one
    // jump.
    QTest::mouseMove(handle, start + QPoint(200, 0));
    QTest::mouseMove(handle, start + QPoint(400, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(400, 0));
    // The drag never goes through the toolbar action, so the window has to notice the folded
    // column itself and tell the model; the button's checked mark then has to agree.
    EXPECT_FALSE(model->inspectorShown());
    EXPECT_FALSE(window->action(ToolbarAction::inspector)->isChecked());

    model->setInspectorShown(true);
    EXPECT_TRUE(column->isVisible());
    // Dragging shut left the column without width, so showing it again must give it a usable one
    // and not merely make it visible. The exact width is left open, unlike after the button.
    EXPECT_GE(window->splitter()->sizes().value(2), MainWindow::inspectorMinimum);
}

// Carries the paths both as URLs and as plain text. The text matters: a QLineEdit accepts dropped
// text, so a drop that reached the field in the ordinary way would change its contents. The object
// has no parent, so the caller owns it.
QMimeData* files(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    mime->setText(paths.join(QLatin1Char('\n')));
    return mime;
}

TEST_F(WindowFixture, ADropOverATextFieldAddsEveryFileOnce) {
    // A text field somewhere in the window, as the inspector has.
    auto* field = new QLineEdit(window->inspectorColumn());
    field->setText(QStringLiteral("Cover title"));
    field->show();
    // Counts the signal rather than looking at the project, so a drop handled twice, once for the
    // field and once for the window, would show up as two entries.
    QSignalSpy dropped(window.get(), &MainWindow::filesDropped);

    const QStringList paths = {folder.filePath(QStringLiteral("a.pdf")), folder.filePath(QStringLiteral("b.jpg")),
                               folder.filePath(QStringLiteral("c.pdf")), folder.filePath(QStringLiteral("scans"))};
    std::unique_ptr<QMimeData> mime(files(paths));
    const QPoint at = field->rect().center();
    // The events go to the field itself, with the position in its coordinates, as Qt would deliver
    // them with the pointer over it. Enter, move and drop follow in the order of a real drag.
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(field, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(window->dropTargeted());
    EXPECT_EQ(window->emptyState()->frameColor(), window->emptyState()->palette().color(QPalette::Highlight));
    QDragMoveEvent move(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(field, &move);
    EXPECT_TRUE(move.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(field, &drop);
    EXPECT_TRUE(drop.isAccepted());

    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0][0].toStringList(), paths);
    EXPECT_EQ(field->text(), QStringLiteral("Cover title")) << "the field took nothing";
    EXPECT_FALSE(window->dropTargeted());
    EXPECT_NE(window->emptyState()->frameColor(), window->emptyState()->palette().color(QPalette::Highlight));

    // A drag that leaves turns the frame back too.
    QDragEnterEvent again(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(window->emptyState(), &again);
    EXPECT_TRUE(window->dropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(window->emptyState(), &leave);
    EXPECT_FALSE(window->dropTargeted());
    // Still the one drop from before: entering and leaving add nothing.
    EXPECT_EQ(dropped.size(), 1);
}

TEST_F(WindowFixture, ReturnRunsAddDocumentsOnlyInTheEmptyStateOutsideTextFields) {
    // Listens to the button's own click, so the test sees that Return presses the button and not
    // just that something opened.
    QSignalSpy clicked(window->emptyState()->addDocumentsButton(), &QPushButton::clicked);
    window->activateWindow();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(clicked.size(), 1);

    auto* field = new QLineEdit(window->inspectorColumn());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(clicked.size(), 1) << "Return in a text field stays there";

    // With the field's focus gone, the last key press can be held back only by the missing empty
    // state, not by the text field.
    field->clearFocus();
    addDocument("Witness statement");
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(clicked.size(), 1) << "no empty state, no default button";
}

// The alert is titled by what it says; the model's next error brings its own title.
TEST_F(WindowFixture, TheAlertIsTitledByWhatItSays) {
    model->fail(QStringLiteral("Couldn’t Add Documents"), QStringLiteral("Couldn’t add empty.pdf (an empty file)."));
    QMessageBox* alert = window->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Couldn’t Add Documents"));
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn’t Add Documents"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Couldn’t add empty.pdf (an empty file)."));
    model->fail(QStringLiteral("Couldn’t Open the Project"),
                QStringLiteral("Couldn’t open “Lease.pdf”. It’s a PDF, not a Plenwick project: documents are added "
                               "with Add Documents…"));
    // The same box must be reused, and the following lines rely on it: they read and click through
    // the pointer taken for the first error.
    ASSERT_EQ(window->errorAlert(), alert) << "the alert open shows the new error";
    EXPECT_EQ(alert->text(), QStringLiteral("Couldn’t Open the Project"));
    alert->buttons()[0]->click();
    EXPECT_FALSE(model->error().has_value());
    // The title goes together with the message; a title left behind could head a later error that
    // brings none.
    EXPECT_TRUE(model->errorTitle().isEmpty());
}

TEST_F(WindowFixture, TheAlertClearsTheErrorHoweverItCloses) {
    // setError() gives a message without a title, so the alert falls back to its general one,
    // "Something went wrong".
    model->setError(QStringLiteral("Couldn't add a.pdf (it is locked)."));
    QMessageBox* alert = window->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Couldn't add a.pdf (it is locked)."));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), QStringLiteral("OK"));

    // Its button.
    alert->buttons()[0]->click();
    EXPECT_FALSE(model->error().has_value());
    // Gives the event loop a turn after the click before the window is asked whether the alert is
    // gone.
    QTest::qWait(10);
    EXPECT_EQ(window->errorAlert(), nullptr);

    // Escape; then the window manager's close button. Each new error shows
    // the alert again.
    model->setError(QStringLiteral("Couldn't build the bundle: disk full"));
    ASSERT_NE(window->errorAlert(), nullptr);
    QTest::keyClick(window->errorAlert(), Qt::Key_Escape);
    EXPECT_FALSE(model->error().has_value());

    model->setError(QStringLiteral("Couldn't save the PDF: <b>read-only</b>"));
    ASSERT_NE(window->errorAlert(), nullptr);
    // The label is looked up by the object name Qt gives it inside QMessageBox. A QLabel left to
    // guess its format would take the <b> in this message for markup and hide the tags.
    auto* message = window->errorAlert()->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText) << "markup in a message is shown as written";
    window->errorAlert()->close();
    EXPECT_FALSE(model->error().has_value());

    // Cleared by the model itself: the alert goes.
    model->setError(QStringLiteral("first"));
    // A QPointer turns null if the alert is deleted, so the check below holds whether clearing the
    // error destroys the box or only hides it; a raw pointer could be left dangling.
    QPointer<QMessageBox> open = window->errorAlert();
    model->setError(std::nullopt);
    EXPECT_FALSE(open && open->isVisible());
}

// A broken project (here a comma too many: not JSON, so damaged) keeps its
// one sentence; what the reader found wrong is the alert's detail.
TEST_F(WindowFixture, ABrokenProjectSaysWhatIsWrongInTheDetails) {
    const QString broken = folder.filePath(QStringLiteral("case.plenwick"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\n  \"version\" : 1,\n  \"sections\" : [],\n}\n");
    f.close();
    // Opening reads the file away from this call, so the alert is looked for only after
    // waitForReading().
    model->openProject(broken);
    EXPECT_TRUE(model->waitForReading(20000));
    QMessageBox* alert = window->errorAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("Couldn\u2019t open \u201Ccase.plenwick\u201D. The file is damaged."));
    EXPECT_FALSE(alert->detailedText().isEmpty());
    // Asks only for the word "line", so the reader's exact wording stays free to change while the
    // details still have to say where the trouble is.
    EXPECT_TRUE(alert->detailedText().contains(QStringLiteral("line"))) << alert->detailedText().toStdString();
    alert->close();
    // An error of another kind has no details left over.
    model->setError(QStringLiteral("Couldn't build the bundle: disk full"));
    ASSERT_NE(window->errorAlert(), nullptr);
    EXPECT_TRUE(window->errorAlert()->detailedText().isEmpty());
}

TEST_F(WindowFixture, PreviewPaneShowsStatusNoticeAndWarnings) {
    addDocument("Claim form");
    PreviewPane* pane = window->previewPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->buildingIndicator()->isVisible()) << "the edit scheduled a build";
    EXPECT_EQ(pane->statusLabel()->text(), QStringLiteral("Building\u2026"));

    // Set after the edit and before the advance: the build is scheduled but has not started, so it
    // takes up this warning.
    backend->warnings = {QStringLiteral("Claim form: page 2 has a form field that can't be drawn.")};
    timers->advance(350ms);
    ASSERT_TRUE(model->waitForIdle(10000));
    EXPECT_FALSE(pane->buildingIndicator()->isVisible());
    EXPECT_EQ(pane->statusLabel()->text(), QStringLiteral("2 pages \u00B7 1 document \u00B7 built in 0.2 s"));
    EXPECT_EQ(pane->warningList()->warnings(), backend->warnings);
    EXPECT_TRUE(pane->warningList()->isVisible());

    // A long notice is cut at its end; the dismiss button clears it.
    EXPECT_FALSE(pane->dismissButton()->isVisible());
    // Eight copies of the sentence make a text too long for the label at this window size, which
    // forces it to be cut.
    const QString notice = QStringLiteral("Saved \u201CHearing bundle.pdf\u201D: 120 pages, 3 things to check. ").repeated(8);
    model->setNotice(notice);
    QTest::qWait(10);
    EXPECT_TRUE(pane->dismissButton()->isVisible());
    EXPECT_TRUE(pane->noticeLabel()->displayedText().endsWith(QStringLiteral("\u2026")));
    EXPECT_LT(pane->noticeLabel()->displayedText().size(), notice.size());
    // A long notice must give way to the button, not push it past the pane's right edge where it
    // couldn't be clicked.
    EXPECT_LE(pane->dismissButton()->geometry().right(), pane->width());
    pane->dismissButton()->click();
    EXPECT_FALSE(model->notice().has_value());
    EXPECT_FALSE(pane->dismissButton()->isVisible());

    // Hundreds of warnings scroll under a bounded height.
    QStringList many;
    for (int i = 0; i < 300; ++i) many << QStringLiteral("Document %1: a page could not be read.").arg(i + 1);
    // Puts the warnings straight into the model, so no build is needed to get 300 rows.
    model->setWarnings(test::planWarnings(many));
    QTest::qWait(10);
    EXPECT_EQ(pane->warningList()->rowCount(), 300);
    EXPECT_LE(pane->warningList()->height(), WarningList::maximumRowsHeight);
    // The cap on the list's height has a purpose: even with 300 warnings the preview keeps more
    // than half of the pane.
    EXPECT_GT(pane->preview()->height(), pane->height() / 2);
    model->setWarnings({});
    EXPECT_FALSE(pane->warningList()->isVisible());
}

// Tab goes from the sidebar to the preview, then to the inspector.
TEST_F(WindowFixture, TabGoesSidebarPreviewInspector) {
    addDocument("Claim form");
    QWidget* preview = window->previewPane()->preview()->view();
    // Turns a widget into its column's number from left to right, so that the right tab order
    // becomes a sorted list. Widgets outside the three columns, such as the toolbar's, give -1 and
    // are left out.
    auto column = [&](QWidget* w) {
        if (window->sidebarColumn()->isAncestorOf(w)) return 0;
        if (w == preview || window->previewPane()->isAncestorOf(w)) return 1;
        if (window->inspectorColumn()->isAncestorOf(w)) return 2;
        return -1;
    };
    std::vector<int> columns;
    // The focus chain is a ring, so the walk ends when it comes back to the window. TabFocus is
    // tested as a bit, since StrongFocus and WheelFocus contain it. A widget with a focus proxy
    // hands its focus on and is skipped.
    for (QWidget* w = window->nextInFocusChain(); w && w != window.get(); w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && column(w) >= 0 && !w->focusProxy())
            columns.push_back(column(w));
    ASSERT_FALSE(columns.empty());
    // An order such as 0, 0, 1, 2 passes; 0, 2, 1 fails, because the inspector would come before
    // the preview. Sorting alone would accept a list without the preview, hence the next check.
    EXPECT_TRUE(std::is_sorted(columns.begin(), columns.end()));
    EXPECT_NE(std::find(columns.begin(), columns.end(), 1), columns.end()) << "the preview takes the focus";
}

// An export shows that it runs, from its start to its end.
TEST_F(WindowFixture, AnExportShowsItRunsUntilItEnds) {
    addDocument("Claim form");
    timers->advance(350ms);
    ASSERT_TRUE(model->waitForIdle(10000));
    PreviewPane* pane = window->previewPane();
    EXPECT_FALSE(pane->buildingIndicator()->isVisible());
    // Makes the fake keep the next build open until release(), so the state during the export can
    // be looked at without racing its end.
    backend->hold = true;
    model->exportBundleTo(folder.filePath(QStringLiteral("Bundle.pdf")));
    // The preview's build was the first to start, so the second is the export.
    backend->waitForStarted(2);
    QTest::qWait(10);
    EXPECT_TRUE(pane->buildingIndicator()->isVisible()) << "the export is under way";
    auto* label = pane->buildingIndicator()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Exporting\u2026"));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(pane->buildingIndicator()->accessibleName(), QStringLiteral("Exporting the bundle"));
    backend->release();
    ASSERT_TRUE(model->waitForIdle(10000));
    QTest::qWait(10);
    EXPECT_FALSE(pane->buildingIndicator()->isVisible());
    // A build shows the indicator without the export's words.
    addDocument("Defence");
    EXPECT_TRUE(pane->buildingIndicator()->isVisible());
    // The label found during the export is read again here, so the indicator has to keep it and
    // hide it between exports.
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(pane->buildingIndicator()->accessibleName(), QStringLiteral("Building the bundle"));
}

// At the narrowest window the status line and the notice keep their words
// whole: the status line drops whole pieces, the notice takes a second line,
// and both give their whole text as tooltip and to screen readers.
TEST_F(WindowFixture, StatusLineAndNoticeKeepTheirFiguresWhole) {
    addDocument("Claim form");
    // Set before the advance so the build reports it; the seven pages then lead the status line.
    backend->pagesLeftOut = 7;
    timers->advance(350ms);
    ASSERT_TRUE(model->waitForIdle(10000));
    PreviewPane* pane = window->previewPane();
    const QString notice = QStringLiteral("No documents changed. 2 can\u2019t be found: use Locate\u2026 on their rows.");
    model->setNotice(notice);
    for (QSize size : {QSize(1040, 640), QSize(1360, 860)}) {
        window->resize(size);
        QTest::qWait(30);
        SCOPED_TRACE(size.width());
        const QString full = pane->statusLabel()->text();
        ASSERT_EQ(full, QStringLiteral("7 pages left out \u00B7 2 pages \u00B7 1 document \u00B7 built in 0.2 s"));
        const QString shown = pane->statusLabel()->displayedText();
        // Cutting is allowed only between pieces. "7 pages left out · 2 pages…" loses its
        // ellipsis, and the full text does go on with " ·" after it, so it passes. "7 pages left
        // out · 2 pa…" fails, because the full text has no "2 pa ·".
        EXPECT_TRUE(shown == full || (shown.endsWith(QStringLiteral("\u2026")) &&
                                      full.startsWith(shown.chopped(1).trimmed() + QStringLiteral(" \u00B7"))))
            << shown.toStdString();
        EXPECT_EQ(pane->statusLabel()->toolTip(), full);
        EXPECT_EQ(pane->statusLabel()->accessibleName(), full);
        EXPECT_EQ(pane->noticeLabel()->displayedText(), notice) << "the notice wraps before it is cut";
        const auto lines = pane->noticeLabel()->lines(pane->noticeLabel()->contentsRect().width()).size();
        // The displayed text can be complete while the label is too low to show it, so the height
        // is compared with the number of lines at the present width: two lines need twice the
        // font's height.
        EXPECT_GE(pane->noticeLabel()->height(), lines * pane->noticeLabel()->fontMetrics().height())
            << "every line of the notice is shown";
        EXPECT_EQ(pane->noticeLabel()->accessibleName(), notice);
        EXPECT_TRUE(pane->dismissButton()->isVisible());
        // Maps the button's right edge into the pane's coordinates, which works however deeply the
        // button is nested.
        EXPECT_LE(pane->dismissButton()->mapTo(pane, QPoint(pane->dismissButton()->width(), 0)).x(), pane->width());
    }
    // The loop ended at the wide size, so the window is narrowed again for the last check.
    window->resize(1040, 640);
    QTest::qWait(30);
    EXPECT_TRUE(pane->statusLabel()->displayedText().contains(QStringLiteral("7 pages left out")))
        << pane->statusLabel()->displayedText().toStdString();
}

// A large bundle's status line at the narrowest window, beside a notice: the
// pages left out and the fields that can't be drawn stay in view.
TEST_F(WindowFixture, WhatIsLeftOutStaysInViewAtTheNarrowestWindow) {
    addDocument("Claim form");
    timers->advance(350ms);
    ASSERT_TRUE(model->waitForIdle(10000));
    // The figures are set on the model once it is idle, so no build finishes later and replaces
    // them. This gives the status line of an 1826-page bundle without building one.
    BundlePlan plan;
    plan.pages.resize(1826);
    plan.documents.resize(37);
    plan.indexPages = {1, 5};
    plan.blanksAdded = 12;
    model->setPlan(plan);
    model->setPagesLeftOut(1);
    model->setFieldsLeftOut(3);
    model->setBuildSeconds(12.34);
    model->setNotice(QStringLiteral("Saved \u201Cexhibit.pdf\u201D: 1826 pages. 17 things to check, listed below."));
    PreviewPane* pane = window->previewPane();
    for (QSize size : {QSize(1040, 640), QSize(1360, 860)}) {
        window->resize(size);
        QTest::qWait(30);
        SCOPED_TRACE(size.width());
        const QString shown = pane->statusLabel()->displayedText();
        // What is missing comes first because the line is cut from its end: page count, document
        // count and build time are dropped before it.
        EXPECT_TRUE(shown.startsWith(QStringLiteral("1 page left out \u00B7 3 filled-in fields can\u2019t be drawn")))
            << shown.toStdString();
        EXPECT_TRUE(pane->statusLabel()->isVisible());
        // The label's text may claim to be whole and still be clipped by the widget, so its width
        // in pixels is measured too.
        EXPECT_LE(pane->statusLabel()->fontMetrics().horizontalAdvance(shown),
                  pane->statusLabel()->contentsRect().width());
    }
}

// Another project, a new bundle or a sample starts at its first page with no
// notice of the bundle before.
TEST_F(WindowFixture, AnotherBundleStartsWithoutTheOldNotice) {
    addDocument("Claim form");
    timers->advance(350ms);
    ASSERT_TRUE(model->waitForIdle(10000));
    const std::function<void()> replacements[] = {
        [&] {
            auto sample = api::jobOf(SampleBundles::exhibitBinder());
            model->loadBundle(sample.project, sample.sources);
        },
        [&] { model->newBundle(); },
    };
    for (const auto& replace : replacements) {
        // Set again in each round, as the replacement before has cleared them.
        model->setNotice(QStringLiteral("No documents changed. 2 can\u2019t be found."));
        model->setWarnings(test::planWarnings({QStringLiteral("Old warning")}));
        replace();
        // Checked without advancing the timers: the old notice and warnings go with the switch
        // itself and don't wait for the next build.
        EXPECT_FALSE(model->notice().has_value());
        EXPECT_TRUE(model->warnings().empty());
    }
}

// Each build's warnings, one row each and all of them on screen, however the
// list grew or shrank before: the rows of a visible list never stay unshown.
TEST_F(WindowFixture, EveryBuildShowsExactlyItsWarnings) {
    window->resize(1040, 640);
    addDocument("Claim form");
    timers->advance(350ms);
    ASSERT_TRUE(model->waitForIdle(10000));
    PreviewPane* pane = window->previewPane();
    ASSERT_NE(pane, nullptr);
    // The order covers the changes a list can go through: growing from 6 to 12, emptying, coming
    // back from hidden with 3, jumping to 33 and shrinking to a single row.
    for (int count : {6, 12, 0, 3, 33, 1}) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << QStringLiteral("Exhibit %1: page 2 has a filled-in form field that can't be drawn; check the "
                                   "page in the bundle before you file it.")
                        .arg(i + 1);
        backend->warnings = list;
        // A new cover title is the edit that schedules each round's build. The backend already
        // holds that round's warnings by then.
        BundleProject p = model->project();
        p.cover.title = "Build with " + std::to_string(count) + " warnings";
        model->setProject(p);
        timers->advance(350ms);
        ASSERT_TRUE(model->waitForIdle(10000));
        QTest::qWait(20);
        WarningList* warnings = pane->warningList();
        SCOPED_TRACE(count);
        EXPECT_EQ(warnings->warnings(), list);
        EXPECT_EQ(warnings->isVisible(), count > 0);
        // A hidden list has no rows to measure, so the empty round ends here.
        if (count == 0) continue;
        // The list is as high as its rows, up to its limit, and its first
        // row's text is painted.
        const int rows = warnings->widget()->height();
        // Rows lower than the limit must fit whole, so the view has to be as high as they are; for
        // taller ones, one pixel under the limit is enough.
        const int tall = std::min(rows, WarningList::maximumRowsHeight - 1);
        // Resizing goes through posted layout events, so the height is waited for rather than read
        // once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return warnings->viewport()->height() >= tall; }))
            << warnings->viewport()->height() << " < " << tall;
        const auto labels = warnings->widget()->findChildren<QLabel*>(QStringLiteral("warning"));
        ASSERT_EQ(labels.size(), count);
        for (QLabel* label : labels) EXPECT_TRUE(label->isVisible());
        // In the viewport's coordinates a row scrolled off the top has a negative y and falls
        // outside. As each round ends scrolled to the bottom, this also checks that a new build's
        // list starts at its top again.
        const QRect first(labels.first()->mapTo(warnings->viewport(), QPoint(0, 0)), labels.first()->size());
        EXPECT_TRUE(warnings->viewport()->rect().contains(first)) << "the first warning is in view";
        EXPECT_GT(first.height(), 8);
        // The reader scrolls to the last warning before the next build.
        warnings->verticalScrollBar()->setValue(warnings->verticalScrollBar()->maximum());
    }
}

// Warning rows read at 4.5:1 on the window, in a light and a dark palette.
TEST_F(WindowFixture, WarningRowsAreReadableInLightAndDarkPalettes) {
    // Two light greys, two dark ones and the palette the test happens to run with.
    for (const QColor window : {QColor(0xef, 0xef, 0xef), QColor(0xec, 0xec, 0xec), QColor(0x35, 0x35, 0x35),
                                QColor(0x1e, 0x1e, 0x1e), QApplication::palette().color(QPalette::Window)}) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, window);
        const QColor orange = warningColor(palette);
        SCOPED_TRACE(window.name().toStdString());
        EXPECT_GE(contrastRatio(orange, window), 4.5) << orange.name().toStdString();
        // The hue range keeps the colour an orange, so contrast can't be won by turning to black
        // or white: Qt gives greys the hue -1, which fails here.
        EXPECT_GE(orange.hslHue(), 15);
        EXPECT_LE(orange.hslHue(), 40);
    }
    // By the WCAG formula this pair comes to about 3.5:1, which shows that the limit really rules
    // colours out.
    EXPECT_LT(contrastRatio(QColor(0xc8, 0x62, 0x00), QColor(0xef, 0xef, 0xef)), 4.5) << "the orange before";
    // The rows use it.
    addDocument("Claim form");
    backend->warnings = {QStringLiteral("Claim form: page 2 has a filled-in form field that can't be drawn.")};
    timers->advance(350ms);
    ASSERT_TRUE(model->waitForIdle(10000));
    const auto labels = window->previewPane()->warningList()->widget()->findChildren<QLabel*>(QStringLiteral("warning"));
    ASSERT_EQ(labels.size(), 1);
    // Takes the colours from the widgets themselves, so a row that ignored warningColor() would be
    // caught even though the function passed above.
    EXPECT_GE(contrastRatio(labels[0]->palette().color(QPalette::WindowText),
                            window->previewPane()->palette().color(QPalette::Window)),
              4.5);
}

// Writes a real PDF of two pages per document (shapes only), so the preview
// shows what a build made.
class PdfBackend : public BuildBackend {
public:
    // Draws the PDF at the given path and answers with a plan of as many pages, so the file and
    // the plan agree. Five documents give ten pages; with none, the loop draws nothing and the
    // plan is empty.
    BuildAnswer build(const BundleProject& project, const Sources&, const QString& path, bool,
                       std::stop_token, const std::optional<QString>&) override {
        const int pages = static_cast<int>(2 * project.documentCount());
        {
            // The inner block ends the painter and then the writer before the result is returned,
            // so the file is complete when the preview opens it. The painter is declared second
            // and so destroyed first, as it paints on the writer.
            QPdfWriter writer(path);
            writer.setPageSize(QPageSize(QPageSize::A4));
            // At 72 dots per inch one unit is one point.
            writer.setResolution(72);
            QPainter painter(&writer);
            for (int i = 0; i < pages; ++i) {
                if (i > 0) writer.newPage();
                // Each bar sits 20 points lower than the one before, so pages differ. On the 30th
                // page it spans 630 to 670, still within A4's 842 points.
                painter.fillRect(QRect(50, 50 + 20 * i, 100, 40), Qt::black);
            }
        }
        BuiltBundle r;
        r.plan.pages.resize(static_cast<std::size_t>(pages));
        r.seconds = 0.5;
        return r;
    }
    // These two calls answer at once with an empty plan and a plain success; the preview tests
    // look at what build() wrote.
    PlanAnswer plan(const BundleProject&) override { return BundlePlan{}; }
    base::Result<void, BuildError> renderIndex(const BundleProject&, const BundlePlan&, const QString&) override {
        return {};
    }
};

// A shown window over a model whose builds write real PDFs, with `documents`
// documents of two pages each, built once.
struct PreviewWindow {
    // There is no TearDown here, so the order of the members does its work: they are destroyed
    // from last to first, the window before the model it points to and the folder after both.
    QTemporaryDir folder;
    std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<MainWindow> window;
    // Owned by the window and taken once, after the first build; it stays null if there is no
    // preview pane. A test that empties the bundle has to ask the window again.
    PdfPreview* preview = nullptr;

    explicit PreviewWindow(int documents) {
        AppServices s;
        s.build = std::make_shared<PdfBackend>();
        s.timers = timers;
        s.settings = std::make_shared<test::FakeSettings>();
        s.previewFolder = folder.path();
        model = std::make_unique<AppModel>(false, s);
        window = std::make_unique<MainWindow>(model.get());
        window->show();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        BundleProject p = model->project();
        for (int i = 0; i < documents; ++i) {
            BundleDocument d;
            d.title = "Document " + std::to_string(i + 1);
            d.pageCount = 2;
            p.sections.back().documents.push_back(d);
        }
        model->setProject(p);
        timers->advance(350ms);
        EXPECT_TRUE(model->waitForIdle(10000));
        if (window->previewPane()) preview = window->previewPane()->preview();
        settle();
    }
    // Waits until the shown preview has opened the latest file.
    void settle() {
        // Without a pane there is nothing to load. The preview is fetched anew on each call, so
        // this also works after the pane has been replaced.
        if (window->previewPane()) {
            PdfPreview* shown = window->previewPane()->preview();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !shown->loading(); }, 10000));
        }
        // Loading may be over before scrolling and layout have caught up; a few turns of the event
        // loop let them.
        QTest::qWait(20);
    }
    // Appends to the last section, builds and waits, as the constructor does. Titles start again
    // at "Document 1", so they can repeat those already there.
    void addDocuments(int n) {
        BundleProject p = model->project();
        for (int i = 0; i < n; ++i) {
            BundleDocument d;
            d.title = "Document " + std::to_string(i + 1);
            d.pageCount = 2;
            p.sections.back().documents.push_back(d);
        }
        model->setProject(p);
        timers->advance(350ms);
        EXPECT_TRUE(model->waitForIdle(10000));
        settle();
    }
};

// After New Bundle the go-to request of the bundle before is gone: the next
// bundle, however it comes, opens at its first page.
TEST(WindowPreview, ANewBundleOpensAtItsFirstPage) {
    // Two ways a bundle can follow an empty one. Four added documents make eight pages, so page
    // index 6 exists in the new file and a request left over from the old bundle would visibly
    // scroll to it.
    const std::function<void(PreviewWindow&)> nextBundles[] = {
        [](PreviewWindow& w) { w.addDocuments(4); },
        [](PreviewWindow& w) {
            auto sample = api::jobOf(SampleBundles::exhibitBinder());
            w.model->loadBundle(sample.project, sample.sources);
            w.timers->advance(350ms);
            EXPECT_TRUE(w.model->waitForIdle(10000));
            w.settle();
        },
    };
    for (const auto& next : nextBundles) {
        PreviewWindow w(5);
        ASSERT_NE(w.preview, nullptr);
        // Pages count from zero: 6 is the seventh of the ten pages.
        w.model->jumpToPage(6);  // as a click on a document row asks
        w.settle();
        ASSERT_EQ(w.preview->topPage(), 6);
        w.model->newBundle();
        w.timers->advance(350ms);
        ASSERT_TRUE(w.model->waitForIdle(10000));
        EXPECT_FALSE(w.model->jump());
        next(w);
        ASSERT_NE(w.window->previewPane(), nullptr);
        // Asked of the window again, since the pane w.preview came from belongs to the bundle
        // before New Bundle.
        PdfPreview* preview = w.window->previewPane()->preview();
        ASSERT_NE(preview->document(), nullptr);
        EXPECT_EQ(preview->topPage(), 0);
    }
}

TEST(WindowPreview, FollowsEveryJumpAndKeepsItsPageAcrossRebuilds) {
    PreviewWindow w(5);
    AppModel& model = *w.model;
    auto& timers = w.timers;
    PdfPreview* preview = w.preview;
    ASSERT_NE(preview, nullptr);
    ASSERT_NE(preview->document(), nullptr);
    EXPECT_EQ(preview->document()->pageCount(), 10);

    model.jumpToPage(6);
    w.settle();
    EXPECT_EQ(preview->topPage(), 6);
    // topPage() would still say 6 after a small scroll, so the scroll bar's exact value is kept to
    // tell whether the second jump did anything.
    const int atSeven = preview->view()->verticalScrollBar()->value();
    preview->view()->verticalScrollBar()->setValue(atSeven + 50);  // the reader scrolls on a little
    model.jumpToPage(6);
    QTest::qWait(20);
    EXPECT_EQ(preview->view()->verticalScrollBar()->value(), atSeven) << "the second request for page 7 scrolls too";

    // An edit rebuilds into a new file; the view stays on page 7.
    const QString before = *model.previewPath();
    BundleProject p = model.project();
    p.cover.title = "Changed";
    model.setProject(p);
    timers->advance(350ms);
    ASSERT_TRUE(model.waitForIdle(10000));
    // Guards the check that follows: with the same file there would be no reload, and staying on
    // the page would prove nothing.
    ASSERT_NE(*model.previewPath(), before);
    w.settle();
    EXPECT_EQ(preview->state().path(), model.previewPath());
    EXPECT_EQ(preview->topPage(), 6);
}

// The page at the top stays there when the preview gets wider or narrower:
// the inspector shown or hidden, the window resized.
TEST(WindowPreview, KeepsItsPageAcrossWidthChanges) {
    PreviewWindow w(15);
    AppModel& model = *w.model;
    MainWindow& window = *w.window;
    PdfPreview* preview = w.preview;
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->document()->pageCount(), 30);
    // Page index 17 of 30 lies well away from both ends, where the scroll range would limit the
    // position and hide a drift.
    model.jumpToPage(17);
    QTest::qWait(20);
    ASSERT_EQ(preview->topPage(), 17);

    // The steps build on each other, and the inspector starts out shown, so hiding it comes first;
    // each one then changes the width the step before left behind.
    const std::function<void()> changes[] = {
        [&] { model.setInspectorShown(false); },
        [&] { model.setInspectorShown(true); },
        [&] { window.resize(1040, 640); },
        [&] { window.resize(1600, 900); },
        [&] { window.splitter()->setSizes({420, 700, 300}); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        const int width = preview->width();
        changes[i]();
        QTest::qWait(30);
        SCOPED_TRACE(i);
        // Without a real change of width the page would stay at the top by itself and the next
        // check would be empty.
        EXPECT_NE(preview->width(), width) << "the change made the preview wider or narrower";
        EXPECT_EQ(preview->topPage(), 17);
    }
}

}  // namespace
}  // namespace plenwick::app

// The real application offscreen, from the empty state to an exported
// bundle: the court sample loads, its preview appears in the view, the
// exhibit preset rebuilds it, and the export reads "EXHIBIT LIST".
#include <QPdfDocument>
#include <QPdfView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "PlenwickApplication.h"
#include "samples/SampleBundles.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

// Runs a command-line tool to its end, waiting up to 60 seconds, and returns its standard output
// followed by its standard error. The code pointer is written without a check, so it must not be
// null.
QString run(const QString& program, const QStringList& args, int* code) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    *code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

TEST(EndToEnd, CourtSampleToExhibitBinderExport) {
    QTemporaryDir folder;
    AppServices services;  // the real core, real timers
    services.ui = std::make_shared<test::FakeUi>();
    services.settings = std::make_shared<test::FakeSettings>();
    services.previewFolder = folder.path() + "/preview";
    PlenwickApplication app(services, false);
    app.start();
    AppModel& m = *app.model();

    m.loadSample(api::SampleName::court);
    ASSERT_TRUE(m.waitForIdle(30000));
    auto* view = app.window()->findChild<QPdfView*>();
    auto previewShows = [&](std::int64_t pages) {
        // The page count is compared as well as the status, because a view still showing an
        // earlier document can be ready too.
        return view && view->document() && view->document()->status() == QPdfDocument::Status::Ready &&
               view->document()->pageCount() == pages;
    };
    // Waits for the plan and the preview path as well, since both are dereferenced below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.building() && m.plan() && m.previewPath(); }, 60000));
    // Looked up again now that the preview is built. The lambda holds view by reference, so it
    // uses this new value.
    view = app.window()->findChild<QPdfView*>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows(m.plan()->pageCount()); }, 20000));
    const QString firstPreview = *m.previewPath();

    m.applyPreset(Preset::exhibitBinder);
    // Building must already be under way here; otherwise the next wait would rest on the path
    // alone.
    EXPECT_TRUE(m.building());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m.building() && m.previewPath() != firstPreview; }, 60000));
    ASSERT_FALSE(m.error());
    ASSERT_TRUE(QTest::qWaitFor([&] { return previewShows(m.plan()->pageCount()); }, 20000));

    const QString out = folder.path() + "/Exhibits.pdf";
    m.exportBundleTo(out);
    // The export goes on after the call returns, so the file is read only once the count is back
    // to zero.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.exporting() == 0; }, 60000));
    ASSERT_FALSE(m.error()) << m.error()->toStdString();
    int code = -1;
    run("qpdf", {"--check", out}, &code);
    EXPECT_EQ(code, 0);
    // Only the first four pages are turned into text, and the dash sends it to standard output,
    // where run collects it.
    const QString text = run("pdftotext", {"-l", "4", out, "-"}, &code);
    EXPECT_NE(text.indexOf("EXHIBIT LIST"), -1) << text.left(400).toStdString();
}

}  // namespace
}  // namespace plenwick::app

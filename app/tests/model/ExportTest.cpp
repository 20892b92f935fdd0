// The three exports with the real core: files written and read back, the
// hidden-layers question both ways, refusals that protect the user's files.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/backend/CoreBackend.h"
#include "app/model/AppModel.h"
#include "samples/SampleBundles.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;

// Gives each test an AppModel whose UI, timers and settings are fakes, with every file kept in a
// temporary folder. The UI and timer fakes are shared with the model, so a test can script answers
// and read what was recorded. The model is declared last and so destroyed first, while the folder
// it writes to still exists.
struct ExportHarness {
    QTemporaryDir folder;
    std::shared_ptr<test::FakeUi> ui = std::make_shared<test::FakeUi>();
    std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
    std::unique_ptr<AppModel> model;

    // The default backend is the real core. Tests that need warnings, a failure or a held build
    // pass a fake and keep their own pointer to steer it.
    explicit ExportHarness(std::shared_ptr<BuildBackend> backend = makeCoreBuildBackend()) {
        AppServices s;
        s.build = std::move(backend);
        s.ui = ui;
        s.timers = timers;
        s.settings = std::make_shared<test::FakeSettings>();
        s.previewFolder = folder.path() + "/preview";
        model = std::make_unique<AppModel>(false, s);
    }
    void loadCourt() {
        auto sample = SampleBundles::courtBundle();
        Sources sources;
        // The bytes are copied into shared strings, so the model's sources do not depend on the
        // local sample, which is gone when this returns.
        for (auto& [id, bytes] : sample.sources) sources[id] = std::make_shared<const std::string>(bytes.begin(), bytes.end());
        model->setProject(sample.project);
        model->setSources(sources);
    }
    QString path(const QString& name) const { return folder.path() + "/" + name; }
};

// Waits for the exports only: the preview build stays scheduled on the
// fake clock, which these tests never move.
bool exportsDone(AppModel& m, int ms) {
    // Returns false on timeout, so callers can assert on it. With no export running it returns
    // true at once.
    QDeadlineTimer deadline(ms);
    while (m.exporting() > 0) {
        if (deadline.hasExpired()) return false;
        // Exports finish through this thread's event loop, so sleeping alone would never bring the
        // count to zero. The short sleep after it keeps the loop from spinning when no events are
        // pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A file that cannot be opened reads as empty, the same as an empty one. Tests therefore compare
// with known content or check for emptiness first.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns standard output followed by standard error, so a message is found whichever stream the
// tool uses. Arguments go as a list without a shell, so paths with spaces need no quoting.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

TEST(Exports, BundleIndexAndCsvWrittenAndReadBack) {
    ExportHarness h;
    h.loadCourt();
    const QString bundle = h.path("Court/Bundle.pdf");
    QDir().mkpath(h.path("Court"));
    // The save panels take these answers in order, so the exports below must run as bundle, index,
    // CSV. The same order gives the positions in the saved list: 0 for the bundle, 1 for the
    // index.
    h.ui->saveAnswers = {bundle, h.path("index.pdf"), h.path("index.csv")};
    h.model->exportBundle();
    // The bundle is built in the background, so its error, notice and file mean nothing until this
    // wait ends. The index and CSV are read straight after their calls, which relies on those two
    // finishing before they return.
    ASSERT_TRUE(exportsDone(*h.model, 120000));
    ASSERT_FALSE(h.model->error()) << h.model->error()->toStdString();
    EXPECT_EQ(h.ui->saved[0].suggestedName, "Hearing Bundle.pdf");
    // Starts at -1 so that the zero expected below has to come from the tool.
    int code = -1;
    EXPECT_NE(run("qpdf", {"--check", bundle}, &code).indexOf("No syntax or stream encoding errors"), -1);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(h.model->notice());
    EXPECT_TRUE(h.model->notice()->startsWith("Saved “Bundle.pdf”: ")) << h.model->notice()->toStdString();
    EXPECT_EQ(h.ui->announced.back(), *h.model->notice());
    // Reads only the first three pages, where the index is expected, and the final dash sends the
    // text to standard output.
    const QString text = run("pdftotext", {"-l", "3", bundle, "-"});
    EXPECT_NE(text.indexOf("INDEX"), -1);

    h.model->exportIndex();
    ASSERT_FALSE(h.model->error());
    EXPECT_EQ(h.ui->saved[1].suggestedName, "Hearing Bundle – Index.pdf");
    EXPECT_NE(run("pdftotext", {h.path("index.pdf"), "-"}).indexOf("INDEX"), -1);

    h.model->exportCSV();
    ASSERT_FALSE(h.model->error());
    const QByteArray csv = readAll(h.path("index.csv"));
    ASSERT_FALSE(csv.isEmpty());
    EXPECT_NE(csv.front(), '\xEF');  // no byte-order mark
    // The first heading may be written with or without quotes, or be the section column, so all
    // three openings pass.
    EXPECT_TRUE(csv.startsWith("Tab") || csv.startsWith("\"Tab") || csv.startsWith("Section"))
        << csv.left(40).toStdString();
}

TEST(Exports, HiddenLayersQuestionBothWays) {
    // The answer is the position of the button: 0 is “Skip Those Pages”, 1 is “Put Them In”.
    for (int answer : {0, 1}) {
        auto backend = std::make_shared<test::FakeBuildBackend>();
        backend->hiddenLayers = true;
        ExportHarness h(backend);
        BundleProject p = h.model->project();
        // An export without documents does nothing, so one empty document is added to get as far
        // as the build.
        p.sections[0].documents.push_back(BundleDocument{});
        h.model->setProject(p);
        h.ui->answers = {answer};
        h.model->exportBundleTo(h.path("out.pdf"));
        ASSERT_TRUE(exportsDone(*h.model, 10000));
        ASSERT_EQ(h.ui->asked.size(), 1u);
        EXPECT_EQ(h.ui->asked[0].title, "Hidden content may show");
        EXPECT_EQ(h.ui->asked[0].buttons, (QStringList{"Skip Those Pages", "Put Them In"}));
        // Exports only: the preview build never ran (the clock did not move).
        const std::vector<bool> expected = answer == 0 ? std::vector<bool>{false} : std::vector<bool>{false, true};
        // The first build always leaves hidden content out. Answer 0 keeps that result, giving
        // {false}; answer 1 builds again with it allowed, giving {false, true}.
        EXPECT_EQ(backend->allowHiddenSeen, expected);
        // An export is a bundle, never the preview's unpacked file.
        EXPECT_TRUE(backend->previewPaths.empty());
        EXPECT_TRUE(h.model->notice());
    }
}

// A bundle of one document, built by a fake that gives two warnings.
std::unique_ptr<ExportHarness> oneDocumentWithTwoWarnings(const std::shared_ptr<test::FakeBuildBackend>& backend) {
    // The caller holds the same backend, so it can change this list later and the next build
    // reports the new one.
    backend->warnings = {"a", "b"};
    auto h = std::make_unique<ExportHarness>(backend);
    BundleProject p = h->model->project();
    p.sections[0].documents.push_back(BundleDocument{});
    h->model->setProject(p);
    return h;
}

TEST(Exports, NoticeCountsWarnings) {
    auto backend = std::make_shared<test::FakeBuildBackend>();
    auto harness = oneDocumentWithTwoWarnings(backend);
    ExportHarness& h = *harness;
    h.model->exportBundleTo(h.path("x.pdf"));
    ASSERT_TRUE(exportsDone(*h.model, 10000));
    EXPECT_EQ(*h.model->notice(), "Saved “x.pdf”: 2 pages. 2 things to check, listed below.");
    // Changed only once the first export has finished, so that it affects the second alone. With
    // no warnings the notice ends after the page count.
    backend->warnings = {};
    h.model->exportBundleTo(h.path("y.pdf"));
    ASSERT_TRUE(exportsDone(*h.model, 10000));
    EXPECT_EQ(*h.model->notice(), "Saved “y.pdf”: 2 pages.");
}

// The notice's count is of the warnings listed below it: a build that lists
// others (another preset, an edit) leaves only what was saved; one that lists
// the same keeps the count.
TEST(Exports, NoticeCountsOnlyTheWarningsStillListed) {
    auto backend = std::make_shared<test::FakeBuildBackend>();
    auto harness = oneDocumentWithTwoWarnings(backend);
    ExportHarness& h = *harness;
    // A missing notice becomes readable text, so a failed comparison prints it and no empty
    // optional is dereferenced.
    auto notice = [&] { return h.model->notice().value_or(QStringLiteral("<none>")).toStdString(); };
    // Runs one preview build to its end. Scheduling only sets a timer on the fake clock, so the
    // clock must be moved past it before there is anything to wait for.
    auto rebuild = [&] {
        h.model->scheduleBuild(0ms);
        h.timers->advance(1ms);
        ASSERT_TRUE(h.model->waitForIdle(10000));
    };
    // Lists the two warnings in the model before the export, so the later rebuild with the same
    // pair changes nothing and the count stays.
    rebuild();
    h.model->exportBundleTo(h.path("exhibit.pdf"));
    ASSERT_TRUE(exportsDone(*h.model, 10000));
    const std::string counted = "Saved “exhibit.pdf”: 2 pages. 2 things to check, listed below.";
    EXPECT_EQ(notice(), counted);
    rebuild();
    EXPECT_EQ(notice(), counted) << "the same warnings: the count still holds";

    backend->warnings = {"c"};
    h.model->applyPreset(Preset::exhibitBinder);
    // The preset schedules its own build, so only the clock is moved here, by more than the 1 ms
    // used above to cover that build's delay.
    h.timers->advance(1s);
    ASSERT_TRUE(h.model->waitForIdle(10000));
    ASSERT_EQ(h.model->warnings().size(), 1u);
    // The list went from two warnings to one, so “2 things to check” no longer matches it. That
    // sentence is dropped and the part about the saved file stays.
    EXPECT_EQ(notice(), "Saved “exhibit.pdf”: 2 pages.");
    // The original pair returns, but the count was removed from the notice and is not worked out
    // again.
    backend->warnings = {"a", "b"};
    rebuild();
    EXPECT_EQ(notice(), "Saved “exhibit.pdf”: 2 pages.") << "the count does not come back";

    // Another notice is left as it is.
    h.model->setNotice(QStringLiteral("Added 1 document"));
    backend->warnings = {};
    rebuild();
    EXPECT_EQ(notice(), "Added 1 document");
}

TEST(Exports, CancelledOrFailedExportLeavesTheOldFile) {
    ExportHarness h;
    h.loadCourt();
    const QString target = h.path("keep.pdf");
    {
        // The inner scope closes the file, which flushes the bytes to disk before the export meets
        // it.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old bundle bytes");
    }
    h.model->exportBundleTo(target);
    h.model->cancelExports();  // as quitting does
    ASSERT_TRUE(exportsDone(*h.model, 60000));
    EXPECT_EQ(readAll(target), "old bundle bytes");
    // The pattern and the hidden flag also catch a partial file with a name built from the
    // target's, so this shows that cancelling leaves nothing beside the old file.
    EXPECT_EQ(QDir(h.folder.path()).entryList({"*keep*"}, QDir::Files | QDir::Hidden), QStringList{"keep.pdf"});
    EXPECT_FALSE(h.model->error());  // cancelled quietly

    auto failing = std::make_shared<test::FakeBuildBackend>();
    failing->fail = true;
    // This second harness has a folder of its own but exports to the first one's target, which
    // still holds the old bytes.
    ExportHarness f(failing);
    BundleProject p = f.model->project();
    p.sections[0].documents.push_back(BundleDocument{});
    f.model->setProject(p);
    f.model->exportBundleTo(target);
    ASSERT_TRUE(exportsDone(*f.model, 10000));
    // The message joins the export's own prefix to the reason the backend gave.
    EXPECT_EQ(*f.model->error(), "Couldn’t save the PDF: Couldn’t create the PDF file.");
    EXPECT_EQ(readAll(target), "old bundle bytes");
}

TEST(Exports, NeverOverASourceOrTheProjectFileOrTwiceAtOnce) {
    auto backend = std::make_shared<test::FakeBuildBackend>();
    // Holds builds until release is called, so the first export to same.pdf is certain to be
    // running when the second one asks for that name.
    backend->hold = true;
    ExportHarness h(backend);
    const QString source = h.path("evidence.pdf");
    // Creates an empty file, so the size of 0 checked later shows that neither refused export
    // wrote to it.
    QFile(source).open(QIODevice::WriteOnly);
    BundleProject p = h.model->project();
    BundleDocument d;
    d.path = source.toStdString();
    p.sections[0].documents.push_back(d);
    h.model->setProject(p);
    h.model->setProjectPath(h.path("case.plenwick"));

    QDir().mkpath(h.path("sub"));
    // The detour through sub names the same file with different text, so comparing the strings
    // would miss it. The folder is made first so that the path resolves.
    h.model->exportBundleTo(h.path("sub/../evidence.pdf"));
    EXPECT_EQ(*h.model->error(),
              "Couldn’t save the PDF: “evidence.pdf” is one of the bundle’s own documents. Choose another name.");
    // The test never writes this file, so the refusal has to come from comparing paths, and it
    // covers the CSV as well as the PDF.
    h.model->exportCSVTo(h.path("case.plenwick"));
    EXPECT_EQ(*h.model->error(), "Couldn’t save the CSV: “case.plenwick” is the open project file. Choose another name.");
    EXPECT_EQ(QFile(source).size(), 0);

    h.model->setError(std::nullopt);
    h.model->exportBundleTo(h.path("same.pdf"));
    h.model->exportBundleTo(h.path("same.pdf"));
    EXPECT_EQ(*h.model->error(), "Couldn’t save the PDF: another export is still writing “same.pdf”.");
    // The held export has to be let go and waited for, or the model would be destroyed while it is
    // still running.
    backend->release();
    ASSERT_TRUE(exportsDone(*h.model, 10000));
}

// A file the export refuses is refused in the panel, before any question
// about replacing it, and the panel stays open for another name: one of the
// bundle's own documents, a named pipe, a read-only file of the user's
// (kept, with the reason, where it was replaced without a word). Every
// export, from the panel or given its file, refuses them alike.
TEST(Exports, RefusedTargetsAreNeverOfferedForReplacing) {
    auto backend = std::make_shared<test::FakeBuildBackend>();
    ExportHarness h(backend);
    const QString source = h.path("evidence.pdf");
    const QString kept = h.path("kept.pdf");
    const QString pipe = h.path("pipe.pdf");
    for (const QString& file : {source, kept}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    // Leaves the file readable but writable by nobody, which is the state the read-only refusal
    // looks for.
    ASSERT_TRUE(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_EQ(QProcess::execute("mkfifo", {pipe}), 0);
    BundleProject p = h.model->project();
    BundleDocument d;
    d.path = source.toStdString();
    p.sections[0].documents.push_back(d);
    h.model->setProject(p);

    // Same order as the answers given to the panel and as the names array in the loop, since both
    // are matched by position.
    const QString refused[] = {
        "“evidence.pdf” is one of the bundle’s own documents. Choose another name.",
        "“kept.pdf” is read-only. Choose another name.",
        "“pipe.pdf” is a named pipe, not a regular file. Choose another name.",
    };
    // Pairs the two ways into one export, through the panel and with a given path, with the prefix
    // its errors carry.
    struct Case {
        std::function<void()> exportFromPanel;
        std::function<void(const QString&)> exportTo;
        QString prefix;
    };
    const std::vector<Case> cases = {
        {[&] { h.model->exportBundle(); }, [&](const QString& path) { h.model->exportBundleTo(path); },
         "Couldn’t save the PDF: "},
        {[&] { h.model->exportIndex(); }, [&](const QString& path) { h.model->exportIndexTo(path); },
         "Couldn’t save the index: "},
        {[&] { h.model->exportCSV(); }, [&](const QString& path) { h.model->exportCSVTo(path); },
         "Couldn’t save the CSV: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        // Typed one after the other in one panel: each refused name is said
        // and the next is taken; nothing went wrong.
        const QString fresh = h.path("fresh " + QString::number(h.ui->saved.size()) + ".pdf");
        // Cleared each round, so the comparison below sees only this export's refusals.
        h.ui->refusedNames.clear();
        h.ui->saveAnswers = {source, kept, pipe, fresh};
        h.model->setError(std::nullopt);
        c.exportFromPanel();
        EXPECT_EQ(h.ui->refusedNames, QStringList(std::begin(refused), std::end(refused)));
        ASSERT_TRUE(exportsDone(*h.model, 10000));
        EXPECT_FALSE(h.model->error()) << h.model->error()->toStdString();
        EXPECT_TRUE(QFileInfo::exists(fresh));

        // Given the file (no panel), the export refuses it with the reason.
        const QString names[] = {source, kept, pipe};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            // Cleared before each try, so a message left from the previous name cannot satisfy the
            // check. For the CSV and the second name the full text is “Couldn’t save the CSV:
            // “kept.pdf” is read-only. Choose another name.”
            h.model->setError(std::nullopt);
            c.exportTo(names[i]);
            ASSERT_TRUE(h.model->error());
            EXPECT_EQ(*h.model->error(), c.prefix + refused[i]);
        }
    }
    ASSERT_TRUE(exportsDone(*h.model, 10000));
    EXPECT_EQ(readAll(kept), "mine");
    EXPECT_EQ(readAll(source), "mine");
    // The pipe must still be a pipe: a regular file in its place would mean the export had
    // replaced it.
    EXPECT_TRUE(QFileInfo(pipe).isFile() == false && QFileInfo(pipe).exists());
    EXPECT_TRUE(h.ui->asked.empty());
}

TEST(Exports, NothingWithoutDocumentsAndSafeNames) {
    // The project starts without documents, so each of the three exports returns before showing a
    // panel.
    ExportHarness h;
    h.model->exportBundle();
    h.model->exportIndex();
    h.model->exportCSV();
    EXPECT_TRUE(h.ui->saved.empty());
    // Characters other systems' disks and court portals refuse.
    const struct {
        const char* given;
        const char* suggested;
    } names[] = {
        {"Smith/Jones 2024/25.pdf", "Smith-Jones 2024-25.pdf"},
        {"Hearing Bundle: Smith v Jones.pdf", "Hearing Bundle - Smith v Jones.pdf"},
        {"A\\B*C?D\"E<F>G|H:I.pdf", "A-B-C-D-E-F-G-H-I.pdf"},
        {"Tab\tand\nline.pdf", "Tab-and-line.pdf"},
        {"R \u2013 \u201CQuoted\u201D.pdf", "R \u2013 \u201CQuoted\u201D.pdf"},
    };
    for (const auto& n : names) EXPECT_EQ(AppModel::safeFileName(QString::fromUtf8(n.given)), QString::fromUtf8(n.suggested));
}

// Every export suggests the bundle's name without a colon.
TEST(Exports, SuggestedNamesHoldNoRefusedCharacters) {
    ExportHarness h;
    h.loadCourt();
    BundleProject p = h.model->project();
    // The default title has no colon, so one is set here to see it replaced in all three
    // suggestions.
    p.cover.title = "Hearing Bundle: Smith v Jones";
    h.model->setProject(p);
    h.model->exportBundle();
    h.model->exportIndex();
    h.model->exportCSV();
    // Checked before indexing. The entries follow the order of the calls, and the index and CSV
    // add “– Index” to the cleaned title before their own endings.
    ASSERT_EQ(h.ui->saved.size(), 3u);
    EXPECT_EQ(h.ui->saved[0].suggestedName, "Hearing Bundle - Smith v Jones.pdf");
    EXPECT_EQ(h.ui->saved[1].suggestedName, "Hearing Bundle - Smith v Jones \u2013 Index.pdf");
    EXPECT_EQ(h.ui->saved[2].suggestedName, "Hearing Bundle - Smith v Jones \u2013 Index.csv");
}

}  // namespace
}  // namespace plenwick::app

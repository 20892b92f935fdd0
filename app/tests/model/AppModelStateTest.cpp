// The model's state, preview builds and editing actions, against a fake
// backend and a clock that moves only when the test says.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/model/AppModel.h"
#include "support/Fakes.h"

namespace plenwick::app {
namespace {

using namespace std::chrono_literals;
using test::FakeBuildBackend;
using test::FakeSettings;
using test::FakeTimers;
using test::FakeUi;

// The fakes are shared with the model, so a test keeps its own handle to steer and inspect them.
// `model` is declared last and so destroyed first, while the temporary folder and the fakes still
// exist.
struct Harness {
    QTemporaryDir folder;
    std::shared_ptr<FakeTimers> timers = std::make_shared<FakeTimers>();
    std::shared_ptr<FakeBuildBackend> backend = std::make_shared<FakeBuildBackend>();
    std::shared_ptr<FakeUi> ui = std::make_shared<FakeUi>();
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
    std::unique_ptr<AppModel> model;

    // With `make` false the model stays null, which lets a test seed the settings or the preview
    // folder first. It must then call create() before settle() or previewFiles(), since both
    // dereference `model`.
    explicit Harness(bool persist = true, bool make = true) {
        if (make) create(persist);
    }
    // Passes the harness's own fakes, so what a test set on them beforehand is in place when the
    // constructor runs. On a second call the new model would be built before the old one is
    // destroyed.
    void create(bool persist = true) {
        AppServices s;
        s.build = backend;
        s.ui = ui;
        s.timers = timers;
        s.settings = settings;
        s.previewFolder = folder.path() + QStringLiteral("/PlenwickPreview");
        model = std::make_unique<AppModel>(persist, s);
    }
    // Lets the scheduled build run and waits for its result on this thread.
    void settle() {
        // 350 ms is enough for the delay after an edit to run out. Steps of 100 ms are not, which
        // the burst test below relies on.
        timers->advance(350ms);
        // A failed ASSERT returns from settle() alone; the calling test goes on with its next
        // line.
        ASSERT_TRUE(model->waitForIdle(10000));
    }
    // Lists plain files directly in the model's folder, sorted by name. Subfolders and hidden
    // files are left out, so a comparison with one name also proves that no other visible file is
    // there.
    QStringList previewFiles() const {
        return QDir(model->previewFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};

// The file name follows the title ("A" gives "A.pdf"). Tests tell documents apart by `id`, which
// is not set here, so keep the returned object, or a copy, to look it up later.
BundleDocument doc(const std::string& title) {
    BundleDocument d;
    d.title = title;
    d.fileName = title + ".pdf";
    d.pageCount = 2;
    return d;
}

TEST(AppModelState, FreshModelHoldsCourtOptionsAndBuildsGenerationTwo) {
    Harness h;
    AppModel& m = *h.model;
    EXPECT_FALSE(m.edited());
    EXPECT_TRUE(m.project().cover.include);
    EXPECT_EQ(m.project().cover.title, "");
    EXPECT_EQ(m.project().options, Presets::options(Preset::courtBundle));
    EXPECT_EQ(m.project().preset, Preset::courtBundle);
    // The generation is part of the preview's file name: at generation 2 the build below writes
    // preview-2.pdf.
    EXPECT_EQ(m.generation(), 2);
    EXPECT_TRUE(m.building());
    // Creation has already reached generation 2, yet one timer is pending. A newer request
    // replaces the waiting one, which is why the backend starts once and no preview-1.pdf appears.
    EXPECT_EQ(h.timers->pendingCount(), 1u);  // the first build was superseded
    h.settle();
    EXPECT_EQ(h.previewFiles(), QStringList{"preview-2.pdf"});
    EXPECT_EQ(h.backend->started, 1);
    EXPECT_FALSE(m.building());
    ASSERT_TRUE(m.previewPath());
    EXPECT_TRUE(m.previewPath()->endsWith("/preview-2.pdf"));
    // The preview folder is private.
    EXPECT_EQ(QFileInfo(m.previewFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

// The previews live one level under the user's cache folder, and go when
// the run ends.
TEST(AppModelState, PreviewsGoWhenTheRunEnds) {
    // The harness makes no model here because its create() would set `previewFolder`. Left unset,
    // the model must choose a folder of its own, which is what this test checks.
    Harness h(true, false);
    AppServices s;
    s.build = h.backend;
    s.timers = h.timers;
    s.settings = h.settings;
    auto model = std::make_unique<AppModel>(false, s);
    const QString folder = model->previewFolder();
    EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                                  "/PlenwickPreview/run-"))
        << folder.toStdString();
    h.timers->advance(350ms);
    ASSERT_TRUE(model->waitForIdle(10000));
    ASSERT_TRUE(model->previewPath());
    EXPECT_TRUE(QFileInfo::exists(*model->previewPath()));
    // Removing them says nothing on the terminal (the folder's lock once
    // complained there that its file had gone).
    static QStringList said;
    // The list is static because a message handler is a plain function pointer and its lambda
    // can't capture. It is cleared since a static keeps its content if the test is repeated in one
    // process.
    said.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { said << text; });
    // Two ways of removal are covered: removePreviews() takes the folder away at once, and after
    // previewFolder() has made it again, the model's destructor must do so too.
    model->beginQuitting();
    model->removePreviews();
    EXPECT_FALSE(QFileInfo::exists(folder));
    model->previewFolder();  // made again
    model.reset();
    // Restored after the reset, so that messages from the destructor are caught as well, and
    // before the checks.
    qInstallMessageHandler(before);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(said.isEmpty()) << said.join(QLatin1Char('\n')).toStdString();
}

// The quit's wait covers what the builds left to be freed in the
// background, within the same time: the exit that follows tears down the
// libraries that freeing uses.
TEST(AppModelState, IdleOnlyOnceWhatTheBuildsLeftIsFreed) {
    Harness h;
    h.settle();
    // The build itself is finished by now, so what makes the wait below fail is the backend
    // reporting that it has not settled.
    h.backend->unsettled = true;
    EXPECT_FALSE(h.model->waitForIdle(40));
    ASSERT_FALSE(h.backend->settleWaits.empty());
    // The backend is given what is left of the caller's 40 ms, not a fresh allowance, so the two
    // waits together stay within the limit.
    EXPECT_LE(h.backend->settleWaits.back(), 40);
    h.backend->unsettled = false;
    EXPECT_TRUE(h.model->waitForIdle(40));
}

// Once quitting has begun, a build that finishes anyway is not shown.
TEST(AppModelState, NoBuildIsAppliedOnceQuittingHasBegun) {
    Harness h;
    // Both switches are set before the clock moves, because the build starts as soon as the delay
    // runs out.
    h.backend->hold = true;
    h.backend->finishesAnyway = true;
    h.timers->advance(350ms);
    // Quitting must begin while the build is running. Without this wait it could come before the
    // start, and the test would not reach the case it is about.
    h.backend->waitForStarted(1);
    h.model->beginQuitting();
    h.backend->release();
    ASSERT_TRUE(h.model->waitForIdle(10000));
    EXPECT_FALSE(h.model->previewPath());
    // The result is not just ignored: no preview file may stay behind either.
    EXPECT_TRUE(h.previewFiles().isEmpty());
}

TEST(AppModelState, LeftOverPreviewsAreDeletedAtCreation) {
    Harness h(true, false);
    const QString root = h.folder.path() + "/PlenwickPreview";
    QDir().mkpath(root + "/run-999999");  // a run that ended: nobody holds its lock
    // The temporary QFile creates an empty file and closes it at the end of the statement, so
    // nothing holds it open when the model deletes the folder.
    QFile(root + "/run-999999/preview-7.pdf").open(QIODevice::WriteOnly);
    h.create();
    EXPECT_FALSE(QFileInfo::exists(root + "/run-999999"));
    EXPECT_TRUE(h.previewFiles().isEmpty());
}

TEST(AppModelState, SuggestTitlesSetting) {
    {
        Harness h;
        EXPECT_TRUE(h.model->suggestTitles());
        const int before = h.settings->writes;
        h.model->setSuggestTitles(true);  // same value still writes
        // Counted from `before`, so that writes made during creation don't matter.
        EXPECT_EQ(h.settings->writes, before + 1);
    }
    {
        Harness h(true, false);
        // The stored value has to be there before create(), since the model reads it while being
        // constructed.
        h.settings->values["suggestTitles"] = false;
        h.create();
        EXPECT_FALSE(h.model->suggestTitles());
    }
    {
        Harness h(false, false);
        // The same stored value as above, but with persistence off: it must be neither read at
        // creation nor overwritten by the setter.
        h.settings->values["suggestTitles"] = false;
        h.create(false);
        EXPECT_TRUE(h.model->suggestTitles());  // no persistence: defaults untouched
        h.model->setSuggestTitles(false);
        EXPECT_EQ(h.settings->writes, 0);
    }
}

// setProject() compares before it acts: an equal project sends no signal, does not mark the model
// as edited and leaves the generation alone.
TEST(AppModelState, EqualProjectNotifiesNobodyAndBuildsNothing) {
    Harness h;
    h.settle();
    AppModel& m = *h.model;
    QSignalSpy changed(&m, &AppModel::projectChanged);
    const auto generation = m.generation();
    m.setProject(m.project());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(m.edited());
    EXPECT_EQ(m.generation(), generation);
}

TEST(AppModelState, DefaultNameAndEntry) {
    Harness h;
    AppModel& m = *h.model;
    EXPECT_EQ(m.defaultName(), "Untitled Bundle");
    BundleProject p = m.project();
    p.cover.title = "  ";
    m.setProject(p);
    EXPECT_EQ(m.defaultName(), "  ");  // not trimmed
    // A zero-width space and two direction controls: the title is not empty, but draws nothing, so
    // it counts as no title. The two plain spaces above do count as one.
    p.cover.title = "\u200b\u202e\u2066";
    m.setProject(p);
    EXPECT_EQ(m.defaultName(), "Untitled Bundle");  // nothing shows
    // A direction control in front of visible text is dropped from the name and the rest is kept.
    p.cover.title = "\u202eSmith v Jones";
    m.setProject(p);
    EXPECT_EQ(m.defaultName(), "Smith v Jones");
    m.setProjectPath(QStringLiteral("/tmp/Smith v Jones.plenwick"));
    EXPECT_EQ(m.defaultName(), "Smith v Jones");

    BundleDocument d = doc("A");
    p = m.project();
    p.sections[0].documents.push_back(d);
    m.setProject(p);
    // Entries come from the last finished build, not from the project. A document that is already
    // in the project therefore has none until a build has included it.
    EXPECT_FALSE(m.entry(d.id));  // before the first build
    h.settle();
    ASSERT_TRUE(m.entry(d.id));
    BundleDocument later = doc("B");
    p = m.project();
    p.sections[0].documents.push_back(later);
    m.setProject(p);
    EXPECT_FALSE(m.entry(later.id));  // added since the last finished build
}

TEST(AppModelState, AnnounceSkipsEmptyText) {
    Harness h;
    h.model->announce("");
    h.model->announce("Added 1 document");
    EXPECT_EQ(h.ui->announced, QStringList{"Added 1 document"});
}

// Each edit restarts the delay. The five edits span 500 ms, longer than the 350 ms that suffice
// for one build, and still only the last state is rendered.
TEST(PreviewBuilds, EditsInABurstMakeOneRender) {
    Harness h;
    AppModel& m = *h.model;
    for (int i = 0; i < 5; ++i) {
        BundleProject p = m.project();
        p.cover.title += "x";
        m.setProject(p);
        h.timers->advance(100ms);
    }
    h.settle();
    EXPECT_EQ(h.backend->started, 1);
    EXPECT_EQ(h.backend->projects.back().cover.title, "xxxxx");
    // Creation ends at generation 2 and each of the five edits adds one, so the single file is
    // preview-7.pdf.
    EXPECT_EQ(h.previewFiles(), QStringList{QString("preview-%1.pdf").arg(m.generation())});
    // Built as the preview's file (written sooner, kept unpacked).
    EXPECT_EQ(h.backend->previewPaths, h.backend->builtPaths);
}

TEST(PreviewBuilds, AnEditDuringARenderCancelsItAndOnlyTheNewFileRemains) {
    Harness h;
    AppModel& m = *h.model;
    h.backend->hold = true;
    h.timers->advance(350ms);
    h.backend->waitForStarted(1);
    // Taken before the edit so that it belongs to the first build; the edit below must request a
    // stop on it.
    auto firstFlag = m.cancel();
    BundleProject p = m.project();
    p.cover.title = "New";
    m.setProject(p);
    EXPECT_TRUE(firstFlag.stop_requested());
    h.backend->poke();
    h.backend->release();
    h.settle();
    // The cancelled build counts as started, but leaves no file and, as checked below, raises no
    // error.
    EXPECT_EQ(h.backend->started, 2);
    EXPECT_EQ(h.previewFiles(), QStringList{"preview-3.pdf"});
    EXPECT_FALSE(m.error());
}

TEST(PreviewBuilds, NothingToBuildClearsAtOnceAndKeepsTheFile) {
    Harness h;
    AppModel& m = *h.model;
    BundleProject p = m.project();
    p.sections[0].documents.push_back(doc("A"));
    m.setProject(p);
    h.settle();
    ASSERT_TRUE(m.plan());
    p = m.project();
    // Both parts are needed: with the cover on, a project without documents is still built, as the
    // fresh model shows.
    p.cover.include = false;
    p.sections[0].documents.clear();
    m.setProject(p);
    // There is no settle() in between, so the plan, the path and the waiting build must be gone by
    // the time setProject() returns.
    EXPECT_FALSE(m.plan());
    EXPECT_FALSE(m.previewPath());
    EXPECT_FALSE(m.building());
    EXPECT_EQ(h.timers->pendingCount(), 0u);
    EXPECT_EQ(h.previewFiles().size(), 1);
}

TEST(PreviewBuilds, AFailedBuildShowsOneAlertAndKeepsThePreview) {
    Harness h;
    AppModel& m = *h.model;
    // Set before the first build, so the warning belongs to the preview that has to survive the
    // failure.
    h.backend->warnings = {"w1"};
    h.settle();
    const auto before = m.previewPath();
    h.backend->fail = true;
    h.backend->failText = "The project has more than 1,000,000 pages.";
    BundleProject p = m.project();
    p.cover.title = "T";
    m.setProject(p);
    h.settle();
    // The backend's text follows a fixed opening unchanged. The path, the warnings and the file of
    // generation 2 all stay, so what is shown still matches what is on disk.
    EXPECT_EQ(m.error(), QString("Couldn’t build the bundle: The project has more than 1,000,000 pages."));
    EXPECT_EQ(m.previewPath(), before);
    EXPECT_EQ(warningTexts(m.warnings()), std::vector<std::string>{"w1"});
    EXPECT_EQ(h.previewFiles(), QStringList{"preview-2.pdf"});

    // The preview's own file is never named: the alert says that the
    // preview couldn’t be written, and why.
    m.setError(std::nullopt);
    // The name matches the file this build would write: creation gives generation 2, title "T"
    // gives 3 and title "U" gives 4. The model must replace the whole sentence and keep just the
    // reason in brackets.
    h.backend->failText =
        "\u201cpreview-4.pdf\u201d can\u2019t be written (no space left on device).";
    p.cover.title = "U";
    m.setProject(p);
    h.settle();
    EXPECT_EQ(m.error(), QString("The preview couldn\u2019t be written (no space left on device)."));
    EXPECT_EQ(h.previewFiles(), QStringList{"preview-2.pdf"});
}

TEST(PreviewBuilds, RebuildStartsWithoutDelay) {
    Harness h;
    h.settle();
    h.model->scheduleBuild(0ms);
    // Even a delay of zero needs this call, because the fake clock runs what is due when it is
    // advanced.
    h.timers->advance(0ms);
    ASSERT_TRUE(h.model->waitForIdle(10000));
    EXPECT_EQ(h.backend->started, 2);
}

TEST(PreviewBuilds, SuggestionsArePrunedWithTheProject) {
    Harness h;
    AppModel& m = *h.model;
    BundleProject p = m.project();
    BundleDocument a = doc("a"), b = doc("b"), c = doc("c");
    p.sections[0].documents = {a, b, c};
    m.setProject(p);
    // The second string of each suggestion is the document's title at the time. A suggestion lasts
    // while the document exists and still has that title, so of the three only c's remains.
    m.setTitleSuggestions({{a.id, {"Lease", "a"}}, {b.id, {"Deed", "b"}}, {c.id, {"Will", "c"}}});
    p = m.project();
    p.sections[0].documents.erase(p.sections[0].documents.begin());  // a removed
    // Index 0 is b here, because the line above has erased a.
    p.sections[0].documents[0].title = "typed";                      // b retitled by hand
    m.setProject(p);
    ASSERT_EQ(m.titleSuggestions().size(), 1u);
    EXPECT_EQ(m.titleSuggestions().begin()->first, c.id);
}

// ---- Editing actions ----------------------------------------------------------

TEST(EditingActions, AddSectionCountsTitledSections) {
    Harness h;
    AppModel& m = *h.model;
    BundleProject p = m.project();
    // The blank title " \t" does not count. Two titled sections remain, so the new one is number 2
    // + 1 = 3.
    p.sections = {BundleSection{Uuid::random(), "A", false, {}}, BundleSection{Uuid::random(), " \t", false, {}},
                  BundleSection{Uuid::random(), "B", false, {}}};
    m.setProject(p);
    const auto focus = m.focusTitleField();
    m.addSection();
    const BundleSection& added = m.project().sections.back();
    EXPECT_EQ(added.title, "Section 3");
    EXPECT_TRUE(added.divider);
    EXPECT_EQ(m.selection(), added.id);
    EXPECT_EQ(m.inspectorTab(), InspectorTab::item);
    EXPECT_TRUE(m.inspectorShown());
    // The focus request is a counter, not a flag, so that a repeated request is still a change.
    EXPECT_EQ(m.focusTitleField(), focus + 1);

    p = m.project();
    // The number is the count of titled sections plus one, not the next free number: one section
    // gives "Section 2", although that title is in use.
    p.sections = {BundleSection{Uuid::random(), "Section 2", false, {}}};
    m.setProject(p);
    m.addSection();
    EXPECT_EQ(m.project().sections.back().title, "Section 2");
}

TEST(EditingActions, RemoveSectionMovesItsDocuments) {
    Harness h;
    AppModel& m = *h.model;
    BundleDocument a = doc("a"), b = doc("b"), c = doc("c");
    BundleSection s1{Uuid::random(), "One", true, {a}}, s2{Uuid::random(), "Two", true, {b, c}};
    BundleProject p = m.project();
    p.sections = {s1, s2};
    m.setProject(p);

    // Two becomes the first section and a is appended to its documents: b, c, a. That puts a at
    // index 2.
    m.removeSection(s1.id);  // first section: documents go after the new first's
    ASSERT_EQ(m.project().sections.size(), 1u);
    const auto& docs = m.project().sections[0].documents;
    ASSERT_EQ(docs.size(), 3u);
    EXPECT_EQ(docs[2].id, a.id);

    // With no other section to take the documents, they end up in one untitled section without a
    // divider.
    m.removeSection(s2.id);  // the only section, with documents
    ASSERT_EQ(m.project().sections.size(), 1u);
    EXPECT_EQ(m.project().sections[0].title, "");
    EXPECT_FALSE(m.project().sections[0].divider);
    EXPECT_EQ(m.project().sections[0].documents.size(), 3u);

    p = m.project();
    p.sections[0].documents.clear();
    m.setProject(p);
    // The id is kept to show that an empty last section is replaced by a new one, not merely left
    // alone. The project does not end up without sections.
    const Uuid only = m.project().sections[0].id;
    m.removeSection(only);  // the only, empty section: a new empty one
    ASSERT_EQ(m.project().sections.size(), 1u);
    EXPECT_NE(m.project().sections[0].id, only);
}

TEST(EditingActions, RemoveSelection) {
    Harness h;
    AppModel& m = *h.model;
    BundleDocument a = doc("a"), b = doc("b");
    BundleProject p = m.project();
    p.sections = {BundleSection{Uuid::random(), "One", true, {a}}, BundleSection{Uuid::random(), "Two", true, {b}}};
    m.setProject(p);
    m.setSources({{a.id, std::make_shared<const std::string>("A")}, {b.id, std::make_shared<const std::string>("B")}});
    m.setMissing({a.id});
    m.setTitleSuggestions({{a.id, {"Lease", "a"}}});

    m.removeSelection();  // nothing selected: nothing happens
    EXPECT_EQ(m.project().documentCount(), 2);

    // Removing Two moves b into One, so the count of documents stays 2 while the sections drop to
    // one.
    m.setSelection(m.project().sections[1].id);
    m.removeSelection();  // a section: its documents stay
    EXPECT_EQ(m.project().documentCount(), 2);
    EXPECT_EQ(m.project().sections.size(), 1u);

    // Removing a document must also clear what is stored under its id: its source, its missing
    // mark, its title suggestion and the selection.
    m.setSelection(a.id);
    m.removeSelection();
    EXPECT_EQ(m.project().documentCount(), 1);
    EXPECT_FALSE(m.sources().count(a.id));
    EXPECT_TRUE(m.missing().empty());
    EXPECT_TRUE(m.titleSuggestions().empty());
    EXPECT_FALSE(m.selection());
}

TEST(EditingActions, MoveDocumentTable) {
    Harness h;
    AppModel& m = *h.model;
    BundleDocument a = doc("a"), b = doc("b"), c = doc("c");
    BundleProject p = m.project();
    p.sections = {BundleSection{Uuid::random(), "One", true, {a, b}}, BundleSection{Uuid::random(), "Two", true, {c}}};
    m.setProject(p);
    // Writes a bar before each section and then its documents' titles. The starting layout reads
    // "|ab|c".
    auto layout = [&] {
        std::string out;
        for (const auto& s : m.project().sections) {
            out += "|";
            for (const auto& d : s.documents) out += d.title;
        }
        return out;
    };
    m.moveDocument(b.id, +1);  // bottom of a section: start of the next
    EXPECT_EQ(layout(), "|a|bc");
    m.moveDocument(b.id, -1);  // top of a section: end of the previous
    EXPECT_EQ(layout(), "|ab|c");
    m.moveDocument(a.id, +1);
    EXPECT_EQ(layout(), "|ba|c");

    // A move that can't happen must not start a build, but it still selects the document: c was
    // the last one asked for, so it is the selection.
    const auto generation = m.generation();
    m.moveDocument(b.id, -1);  // very top: stays, no build, still selected
    m.moveDocument(c.id, +1);  // very bottom: stays
    EXPECT_EQ(layout(), "|ba|c");
    EXPECT_EQ(m.generation(), generation);
    EXPECT_EQ(m.selection(), c.id);

    // The section is given by its zero-based index and the document goes to its end. With two
    // sections, 0 and 1 are valid, so 2 and -1 are ignored.
    m.moveDocumentToSection(a.id, 1);
    EXPECT_EQ(layout(), "|b|ca");
    m.moveDocumentToSection(a.id, 1);   // its own section
    m.moveDocumentToSection(a.id, 2);   // out of range
    m.moveDocumentToSection(a.id, -1);
    EXPECT_EQ(layout(), "|b|ca");
}

TEST(EditingActions, MoveSectionAtTheEndsDoesNothing) {
    Harness h;
    AppModel& m = *h.model;
    BundleProject p = m.project();
    p.sections = {BundleSection{Uuid::random(), "One", true, {}}, BundleSection{Uuid::random(), "Two", true, {}}};
    m.setProject(p);
    const auto gen = m.generation();
    m.moveSection(p.sections[0].id, -1);
    m.moveSection(p.sections[1].id, +1);
    // An id that is in no section is ignored, just like a move past either end.
    m.moveSection(Uuid::random(), +1);
    EXPECT_EQ(m.generation(), gen);
    m.moveSection(p.sections[0].id, +1);
    EXPECT_EQ(m.project().sections[0].title, "Two");
}

TEST(EditingActions, ApplyPresetKeepsTypedTitleAndAnnounces) {
    Harness h;
    AppModel& m = *h.model;
    // The fresh model already has this preset, yet applying it still fills the empty title.
    m.applyPreset(Preset::courtBundle);
    EXPECT_EQ(m.project().cover.title, "Hearing Bundle");
    // A title that came from a preset gives way to the next preset's title, while the typed one
    // below stays.
    m.applyPreset(Preset::exhibitBinder);
    EXPECT_EQ(m.project().cover.title, "Exhibits");
    EXPECT_EQ(h.ui->announced.back(), "Exhibit binder preset applied");
    BundleProject p = m.project();
    p.cover.title = "Smith v Jones";
    m.setProject(p);
    m.applyPreset(Preset::batesOnly);
    EXPECT_EQ(m.project().cover.title, "Smith v Jones");
    // The typed title is kept even though this preset switches the cover off.
    EXPECT_FALSE(m.project().cover.include);
}

TEST(EditingActions, SelectJumpsThroughTheLastPlan) {
    Harness h;
    AppModel& m = *h.model;
    BundleDocument a = doc("a");
    BundleProject p = m.project();
    p.sections[0].documents = {a};
    m.setProject(p);
    // Without a plan there is no page to jump to. The attempt uses up no serial number either: the
    // first real jump below has serial 1.
    m.select(a.id);  // no plan yet: selection only
    EXPECT_EQ(m.selection(), a.id);
    EXPECT_FALSE(m.jump());
    h.settle();
    m.select(a.id);
    ASSERT_TRUE(m.jump());
    EXPECT_EQ(m.jump()->page, 1);
    EXPECT_EQ(m.jump()->serial, 1);
    m.select(a.id);
    EXPECT_EQ(m.jump()->serial, 2);  // the same page again is a new request
    m.jumpToPage(0);
    // jumpToPage() shares the counter with select(), so after serials 1 and 2 this request is
    // number 3.
    EXPECT_EQ(*m.jump(), (Jump{0, 3}));
}

TEST(EditingActions, SelectSectionFindsItsEntryByIdAfterMoveSection) {
    Harness h;
    AppModel& m = *h.model;
    BundleProject p = m.project();
    BundleSection one{Uuid::random(), "One", true, {}}, two{Uuid::random(), "Two", true, {}};
    p.sections = {one, two};
    m.setProject(p);
    h.settle();
    // Works on a copy of the finished build's plan, so settle() must have run first: there is no
    // plan to copy before that.
    BundlePlan plan = *m.plan();
    // The fake plans no sections: give the plan one entry per section.
    plan.sections = {SectionEntry{0, "One", 1, 1, 1, "1"}, SectionEntry{1, "Two", 5, 5, 5, "5"}};
    m.setPlan(plan);
    // The project is now Two, One, while the plan's entries still carry indexes 0 and 1 from the
    // old order. Using One's present index, 1, would lead to page 5; its own entry says page 1.
    m.moveSection(one.id, +1);  // the plan is now older than the project
    m.select(one.id);
    ASSERT_TRUE(m.jump());
    EXPECT_EQ(m.jump()->page, 1);
    m.select(two.id);
    EXPECT_EQ(m.jump()->page, 5);
}

TEST(EditingActions, EditTitleAsksForFocus) {
    Harness h;
    AppModel& m = *h.model;
    const Uuid id = m.project().sections[0].id;
    m.setInspectorShown(false);
    // The second editTitle() finds the tab already on `item`, so the signal comes once, while the
    // focus counter rises both times.
    QSignalSpy tab(&m, &AppModel::inspectorTabChanged);
    m.editTitle(id);
    EXPECT_EQ(m.selection(), id);
    EXPECT_EQ(m.inspectorTab(), InspectorTab::item);
    EXPECT_TRUE(m.inspectorShown());
    EXPECT_EQ(m.focusTitleField(), 1);
    m.editTitle(id);
    EXPECT_EQ(tab.count(), 1);
    EXPECT_EQ(m.focusTitleField(), 2);
}

// Each tab must survive the trip to its raw text and back. Text that is no tab's raw value gives
// an empty result, not a default tab.
TEST(InspectorTabs, RawValues) {
    for (InspectorTab t : allInspectorTabs) EXPECT_EQ(inspectorTabFromRaw(rawValue(t)), t);
    EXPECT_FALSE(inspectorTabFromRaw("Bundle"));
    EXPECT_EQ(title(InspectorTab::item), "Selection");
}

}  // namespace
}  // namespace plenwick::app

// Project files: the unsaved-changes question, saving, opening, projects made
// elsewhere and hostile files, with real files in a scratch folder.
#include <QElapsedTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

#include "DocumentHarness.h"
#include "app/model/Bookmark.h"
#include "model/ProjectFile.h"

namespace plenwick::app {
namespace {

using test::DocHarness;

// The refusal for a file that reads as no project of ours. The name is given without its folder,
// and the quotes and apostrophes are typographic, so an expectation holds only if the model spells
// them the same way.
QString cannotOpen(const QString& name) {
    return QStringLiteral("Couldn’t open “") + name + QStringLiteral("”. It isn’t a Plenwick project this version can read.");
}

// A file whose text is not even JSON (cut short, garbled): no version's.
QString damaged(const QString& name) {
    return QStringLiteral("Couldn’t open “") + name + QStringLiteral("”. The file is damaged.");
}

// A file that cannot be opened reads as empty, just like one with nothing in it. Callers use it on
// files that an earlier save has been asserted to write.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the function it stands in, so it needs this void return type, and a
// failed write ends the helper but not the calling test, which goes on to its own checks.
void writeProject(const QString& path, const BundleProject& p) {
    ASSERT_TRUE(ProjectFile::writeFile(QFile::encodeName(path).toStdString(), p));
}

// An edited bundle with one document.
struct Edited : DocHarness {
    // Adding documents only starts their reading, so the wait comes before any test looks at the
    // bundle. The checks are EXPECT because a fatal ASSERT cannot be used in a constructor. Tests
    // build on the two pages written here: the hostile files are made by replacing the text
    // "pageCount" : 2.
    Edited() {
        m().addDocuments({writePdf(QStringLiteral("a.pdf"), 2)});
        EXPECT_TRUE(m().waitForReading(20000));
        EXPECT_TRUE(m().edited());
    }
};

// ---- The unsaved-changes question ------------------------------------------------------

TEST(ConfirmDiscard, AsksOnlyWhenEditedWithDocuments) {
    DocHarness fresh;
    EXPECT_TRUE(fresh.m().confirmDiscard());
    fresh.m().addSection();  // edited, but no documents
    EXPECT_TRUE(fresh.m().confirmDiscard());
    EXPECT_TRUE(fresh.ui->asked.empty());

    DocHarness quiet(false);  // not persisted (as in other tests): never asks
    quiet.m().addDocuments({quiet.writePdf(QStringLiteral("a.pdf"))});
    EXPECT_TRUE(quiet.m().waitForReading(20000));
    EXPECT_TRUE(quiet.m().confirmDiscard());
    EXPECT_TRUE(quiet.ui->asked.empty());

    Edited h;
    // An answer is the index of a button in the question's list: 0 is Save…, 1 Don’t Save and 2
    // Cancel, the same 2 that cancelButton names below. A false result tells the caller to stop.
    h.ui->answers = {2};
    EXPECT_FALSE(h.m().confirmDiscard());
    ASSERT_EQ(h.ui->asked.size(), 1u);
    const Question& q = h.ui->asked[0];
    EXPECT_EQ(q.title, QStringLiteral("Save changes to “Untitled Bundle”?"));
    EXPECT_EQ(q.message, QStringLiteral("Your bundle’s order, titles and options will be lost if you don’t save them. "
                                        "Your documents aren’t changed either way."));
    EXPECT_EQ(q.buttons, (QStringList{"Save…", "Don’t Save", "Cancel"}));
    EXPECT_EQ(q.cancelButton, 2);
}

// Walks one bundle through Cancel, Save… and Don’t Save in turn. The first two must leave it as it
// was, since the later steps start from the same documents and compare with the same earlier
// project.
TEST(ConfirmDiscard, TheThreeAnswersOfNewBundle) {
    Edited h;
    AppModel& m = h.m();
    // A copy, not a reference: the model's project is replaced further down, and this one must
    // still hold the old content and the old section's id to compare with.
    const auto before = m.project();

    h.ui->answers = {2};  // Cancel
    m.newBundle();
    EXPECT_EQ(m.project(), before);

    // No save answer is given, so the panel counts as cancelled. It is still recorded in saved,
    // which is how the test knows that the panel was shown, and a save that did not happen has to
    // stop newBundle as Cancel does.
    h.ui->answers = {0};  // Save…, then Cancel in the save panel
    m.newBundle();
    EXPECT_EQ(m.project(), before);
    EXPECT_TRUE(m.edited());
    EXPECT_EQ(h.ui->saved.size(), 1u);

    h.ui->answers = {1};  // Don't Save
    // The question alone clears nothing: it returns true and leaves the bundle edited. newBundle
    // therefore asks again, and the answer is set a second time for it.
    EXPECT_TRUE(m.confirmDiscard());
    EXPECT_TRUE(m.edited()) << "Don't Save goes on with the changes still unsaved";
    h.ui->answers = {1};
    m.newBundle();
    EXPECT_EQ(m.project().documentCount(), 0);
    EXPECT_EQ(m.project().options, Presets::options(Preset::courtBundle));
    EXPECT_EQ(m.project().preset, Preset::courtBundle);
    EXPECT_TRUE(m.project().cover.include);
    EXPECT_EQ(m.project().cover.title, "");
    ASSERT_EQ(m.project().sections.size(), 1u);
    // A different id shows that the section was made anew and not just emptied of its documents.
    EXPECT_NE(m.project().sections[0].id, before.sections[0].id);
    EXPECT_FALSE(m.project().sections[0].divider);
    EXPECT_FALSE(m.edited());
    EXPECT_TRUE(m.sources().empty());
    EXPECT_FALSE(m.selection());

    // Save… that saves lets the caller go on.
    m.addDocuments({h.path(QStringLiteral("a.pdf"))});
    // The new bundle has no file yet, so Save… has to go through the panel, which takes its name
    // from saveAnswers. The document is the a.pdf that the harness wrote at the start.
    EXPECT_TRUE(m.waitForReading(20000));
    h.ui->answers = {0};
    h.ui->saveAnswers = {h.path(QStringLiteral("kept.plenwick"))};
    EXPECT_TRUE(m.confirmDiscard());
    EXPECT_FALSE(m.edited());
    EXPECT_TRUE(QFileInfo::exists(h.path(QStringLiteral("kept.plenwick"))));
}

// ---- Saving and opening ----------------------------------------------------------------------

TEST(SaveProject, FirstSaveAsksAndLaterSavesNeedNoPanel) {
    Edited h;
    AppModel& m = h.m();
    h.ui->saveAnswers = {h.path(QStringLiteral("My Bundle.plenwick"))};
    // With no project file yet, saveProject has to ask for one. The name it is given becomes the
    // project path, and later its default name without the extension.
    ASSERT_TRUE(m.saveProject());
    ASSERT_EQ(h.ui->saved.size(), 1u);
    const SaveRequest& r = h.ui->saved[0];
    EXPECT_EQ(r.suggestedName, QStringLiteral("Untitled Bundle.plenwick"));
    EXPECT_EQ(r.extension, QStringLiteral("plenwick"));
    EXPECT_EQ(r.message, QStringLiteral("Saves the order, titles, sections and options, with links to your documents "
                                        "(not copies), so you can rebuild later."));
    const QString file = h.path(QStringLiteral("My Bundle.plenwick"));
    EXPECT_EQ(m.projectPath(), file);
    EXPECT_FALSE(m.edited());
    EXPECT_EQ(m.defaultName(), QStringLiteral("My Bundle"));
    EXPECT_EQ(h.ui->recent, QStringList{file});
    EXPECT_FALSE(m.notice());

    // Keys sorted at every level: a document's run bookmark ... title.
    const QString text = QString::fromUtf8(readAll(file));
    // Holds the position of each key in the text, padded to eight digits so that sorting as text
    // is sorting by number: 950 and 1200 become 00000950 and 00001200, while unpadded "1200" would
    // come before "950". A key that is not found gives -1, which sorts ahead of the first key's
    // position and so fails the comparison.
    QStringList order;
    const qsizetype document = text.indexOf(QStringLiteral("\"bookmark\" :"));
    ASSERT_GT(document, 0);
    for (const char* key : {"bookmark", "date", "fileName", "id", "kind", "modified", "pageCount", "path", "title"})
        order << QString::number(text.indexOf(QStringLiteral("\"%1\" :").arg(QLatin1String(key)), document))
                     .rightJustified(8, '0');
    QStringList sorted = order;
    sorted.sort();
    EXPECT_EQ(order, sorted);
    EXPECT_LT(text.indexOf(QStringLiteral("\"cover\"")), text.indexOf(QStringLiteral("\"options\"")));

    // Save Project writes there again without a panel.
    m.addSection();
    ASSERT_TRUE(m.saveProject());
    EXPECT_EQ(h.ui->saved.size(), 1u);
    // A file that cannot be read gives a blank project here. That has no documents, so it cannot
    // equal the bundle, and a failed read shows up as a mismatch.
    EXPECT_EQ(ProjectFile::readFile(QFile::encodeName(file).toStdString()).value_or(BundleProject{}), m.project());
}

// Every build of a saved project names its file, so that the core never
// writes a bundle over it and finds relative document paths beside it.
TEST(SaveProject, BuildsNameTheProjectFile) {
    Edited h;
    AppModel& m = h.m();
    const QString file = h.path(QStringLiteral("P.plenwick"));
    h.ui->saveAnswers = {file};
    ASSERT_TRUE(m.saveProject());
    // The export is the first build and the preview the second. The preview waits on the fake
    // timers, so time is moved by hand once the export has started, and both builds are then
    // checked for the same file.
    m.exportBundleTo(h.path(QStringLiteral("out.pdf")));
    h.build->waitForStarted(1);
    h.timers->advance(std::chrono::milliseconds(1000));  // the preview
    h.build->waitForStarted(2);
    ASSERT_GE(h.build->projectFiles.size(), 2u);
    for (const std::optional<QString>& given : h.build->projectFiles) EXPECT_EQ(given, file);
}

// Follows one bundle through two files. After Save As the second file is the current one, and what
// is saved from then on must leave the first as it was.
TEST(SaveProject, SaveAsAlwaysAsksAndLaterSavesFollowTheNewFile) {
    Edited h;
    AppModel& m = h.m();
    const QString first = h.path(QStringLiteral("First.plenwick"));
    h.ui->saveAnswers = {first};
    ASSERT_TRUE(m.saveProject());
    m.addSection();
    // The one save answer was used by the first save, so this panel is cancelled. It still counts
    // in saved, which goes from 1 to 2, while the path and the unsaved changes stay.
    EXPECT_FALSE(m.saveProjectAs());  // Cancel in the panel
    EXPECT_EQ(h.ui->saved.size(), 2u);
    EXPECT_EQ(m.projectPath(), first);
    EXPECT_TRUE(m.edited());

    // The extension counts in any case of letters: the name is kept as typed, with no second
    // extension added, and the default name drops it to give "Third".
    const QString third = h.path(QStringLiteral("Third.PLENWICK"));
    h.ui->saveAnswers = {third};
    EXPECT_TRUE(m.saveProjectAs());
    EXPECT_EQ(h.ui->saved.back().title, QStringLiteral("Save Project As"));
    EXPECT_EQ(m.projectPath(), third);
    EXPECT_EQ(m.defaultName(), QStringLiteral("Third"));
    m.addSection();
    ASSERT_TRUE(m.saveProject());
    EXPECT_EQ(h.ui->saved.size(), 3u);
    EXPECT_EQ(ProjectFile::readFile(QFile::encodeName(third).toStdString()).value_or(BundleProject{}), m.project());
    // The section added after Save As went to the third file alone, so the first still holds the
    // bundle as it was before either new section.
    EXPECT_NE(ProjectFile::readFile(QFile::encodeName(first).toStdString()).value_or(BundleProject{}), m.project());
}

TEST(SaveProject, ARefusedNameIsSaidInThePanelBeforeAnyQuestion) {
    Edited h;
    AppModel& m = h.m();
    const QString pipe = h.path(QStringLiteral("pipe.plenwick"));
    // An ordinary open of a pipe for writing waits until somebody reads from it, and nobody does
    // here. The name has to be refused from what it is, before it is opened, or the test would
    // hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString fresh = h.path(QStringLiteral("fresh.plenwick"));
    // A named pipe and one of the bundle's own documents, typed in turn into
    // one panel, then a good name: each refusal is said there, the panel
    // stays, and only the good name is written.
    h.ui->saveAnswers = {pipe, h.path(QStringLiteral("a.pdf")), fresh};
    ASSERT_TRUE(m.saveProjectAs());
    EXPECT_EQ(h.ui->refusedNames,
              QStringList({QStringLiteral("“pipe.plenwick” is a named pipe, not a regular file. Choose another name."),
                           QStringLiteral("“a.pdf” is one of the bundle’s own documents. Choose another name.")}));
    EXPECT_TRUE(h.ui->asked.empty());
    EXPECT_EQ(m.projectPath(), fresh);
    EXPECT_EQ(ProjectFile::readFile(QFile::encodeName(fresh).toStdString()).value_or(BundleProject{}), m.project());
}

// Two ways for a write to fail: a folder that does not exist, on a first save, and a folder that
// allows no new files, on a later one. In both the bundle must stay edited, and in the second the
// bytes on disk must not change.
TEST(SaveProject, AFailedWriteKeepsStateAndTheOldFile) {
    Edited h;
    AppModel& m = h.m();
    // The panel accepts this name and only the write fails, so the path must not be taken on
    // before the write has succeeded.
    h.ui->saveAnswers = {h.path(QStringLiteral("no/such/folder/x.plenwick"))};
    EXPECT_FALSE(m.saveProject());
    ASSERT_TRUE(m.error());
    EXPECT_TRUE(m.error()->startsWith(QStringLiteral("Couldn’t save the project: "))) << m.error()->toStdString();
    EXPECT_FALSE(m.projectPath());
    EXPECT_TRUE(m.edited());

    // A file that cannot be replaced stays whole.
    QDir().mkpath(h.path(QStringLiteral("ro")));
    const QString file = h.path(QStringLiteral("ro/p.plenwick"));
    h.ui->saveAnswers = {file};
    ASSERT_TRUE(m.saveProject());
    const QByteArray before = readAll(file);
    m.addSection();
    // Only the folder loses its write permission, the file keeps its own. A save that wrote
    // straight into the file would succeed, so expecting a failure here also asks that the new
    // content be put in place through the folder. The checks up to the second chmod are EXPECT, so
    // that the permission is given back even when one fails.
    ASSERT_EQ(::chmod(QFile::encodeName(h.path(QStringLiteral("ro"))).constData(), 0500), 0);
    // Root is not held back by permission bits: its save would succeed, and these expectations
    // would not apply.
    if (::geteuid() != 0) {
        EXPECT_FALSE(m.saveProject());
        EXPECT_EQ(readAll(file), before);
        EXPECT_TRUE(m.edited());
    }
    ::chmod(QFile::encodeName(h.path(QStringLiteral("ro"))).constData(), 0700);
}

// Saves from one model and opens in another, so that what the second knows can come only from the
// file and the documents it names. The first harness stays in scope because its folder holds all
// three files.
TEST(OpenProject, RoundTripReadsEveryDocumentAndKeepsDatesExact) {
    DocHarness first;
    const QString a = first.writePdf(QStringLiteral("a.pdf"), 3);
    const QString b = first.writePdf(QStringLiteral("b.pdf"), 1);
    // The date has nanoseconds and is set before the document is added, because the model records
    // it then. If the project file rounded it, the refresh at the end would take a.pdf for changed
    // and read it again.
    DocHarness::setModified(a, 1700000000, 123456789);
    first.m().addDocuments({a, b});
    EXPECT_TRUE(first.m().waitForReading(20000));
    first.m().addSection();
    first.ui->saveAnswers = {first.path(QStringLiteral("case.plenwick"))};
    ASSERT_TRUE(first.m().saveProject());
    const BundleProject saved = first.m().project();

    DocHarness h;
    h.ui->openAnswers = {{first.path(QStringLiteral("case.plenwick"))}};
    h.m().chooseProject();
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_EQ(h.ui->opened.back().message,
              QStringLiteral("Choose a Plenwick project. Its documents are read again from where they were."));
    AppModel& m = h.m();
    EXPECT_EQ(m.project(), saved);
    EXPECT_EQ(m.sources().size(), 2u);
    EXPECT_TRUE(m.missing().empty());
    EXPECT_FALSE(m.edited());
    EXPECT_FALSE(m.selection());
    EXPECT_EQ(m.projectPath(), first.path(QStringLiteral("case.plenwick")));
    EXPECT_EQ(h.ui->recent.last(), first.path(QStringLiteral("case.plenwick")));
    EXPECT_FALSE(m.notice()) << "opening reports no count";
    // Set to zero after the opening has done its own reads, so that the count below is that of the
    // refresh alone.
    h.sources->reads = 0;
    m.refreshDocuments();
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_EQ(*m.notice(), QStringLiteral("No documents changed."));
    EXPECT_EQ(h.sources->reads, 0) << "dates survive the file exactly";
}

// A project's files are read and checked several at once; each outcome
// goes to its own document, in the project's order: page counts, a file two
// documents name (read once), a file refused and one gone.
TEST(OpenProject, FilesAreReadTogetherAndTakenInTheDocumentsOrder) {
    DocHarness h;
    BundleProject p;
    std::vector<BundleDocument> docs;
    auto add = [&](const std::string& name, const QString& path) {
        // The project claims one page for every document. The page counts checked later, 1 to 6
        // for the first six, can therefore come only from reading the files.
        BundleDocument d;
        d.title = name;
        d.fileName = name + ".pdf";
        d.pageCount = 1;
        d.path = path.toStdString();
        docs.push_back(d);
    };
    for (int k = 1; k <= 6; ++k) {
        const QString name = QStringLiteral("doc%1.pdf").arg(k);
        add("doc" + std::to_string(k), h.writePdf(name, k, k));
    }
    // The same path as the third document. With the two after it this makes nine documents that
    // name eight files.
    add("doc3 again", h.path(QStringLiteral("doc3.pdf")));
    add("refused", h.writeBytes(QStringLiteral("refused.pdf"), QByteArray("%PDF-1.7\nnot a pdf")));
    add("gone", h.path(QStringLiteral("gone.pdf")));
    p.sections[0].documents = docs;
    writeProject(h.path(QStringLiteral("many.plenwick")), p);

    // Set before the open, as the reads begin there. The test expects the peak to reach exactly
    // kReadThreads, which needs at least that many files to read: there are seven, so a larger
    // thread count needs more documents here.
    h.sources->atOnce = static_cast<int>(AppModel::kReadThreads);
    h.m().openProject(h.path(QStringLiteral("many.plenwick")));
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_FALSE(h.m().error());
    EXPECT_EQ(h.sources->mostAtOnce, static_cast<int>(AppModel::kReadThreads));
    // Six good PDFs and the refused one make seven. The repeated doc3.pdf adds none, and neither
    // does the file that is gone.
    EXPECT_EQ(h.sources->reads, 7) << "each file read once";
    ASSERT_EQ(h.docs().size(), docs.size());
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(h.docs()[k].pageCount, k + 1);
        ASSERT_TRUE(h.m().sources().count(docs[k].id));
        EXPECT_EQ(*h.m().sources().at(docs[k].id), DocHarness::pdfBytes(k + 1, k + 1).toStdString());
    }
    EXPECT_EQ(h.docs()[6].pageCount, 3);
    // The sources are shared pointers, so this compares addresses: both documents must hold one
    // buffer, not two equal copies.
    EXPECT_EQ(h.m().sources().at(docs[6].id), h.m().sources().at(docs[2].id)) << "the same bytes";
    // A refused file counts as missing just like one that is gone. The difference is in the
    // sources, where the refused one still has its bytes.
    EXPECT_EQ(h.m().missing(), (std::set<Uuid>{docs[7].id, docs[8].id}));
    EXPECT_EQ(*h.m().sources().at(docs[7].id), "%PDF-1.7\nnot a pdf") << "its bytes, for the build to say why";
}

TEST(OpenProject, AReadThatThrowsRefusesItsFileAndTheRestAreRead) {
    // Memory running out, or the file's answer (the runtime_error family):
    // whichever thread meets the failing file (the model's own or a
    // helper), the others are read and the project opens. A fault of ours
    // (any other exception) is no verdict on the file: it is passed on.
    const struct {
        const char* what;
        // Held as an exception_ptr so that one table can carry exceptions of unrelated types, even
        // a plain int that no handler for std::exception would catch.
        std::exception_ptr thrown;
        // True when the exception has to come out to the caller, false when it only marks its own
        // document as missing.
        bool passedOn;
    } cases[] = {
        {"memory", std::make_exception_ptr(std::bad_alloc()), false},
        {"the file's answer", std::make_exception_ptr(std::runtime_error("damaged")), false},
        {"a logic error", std::make_exception_ptr(std::logic_error("page already open")), true},
        {"a thrown value", std::make_exception_ptr(42), true},
    };
    for (const auto& c : cases) {
        // The first, a middle and the last of the six files, so that a failure is met at the start
        // of the work, during it and when nothing is left to take.
        for (int failing : {1, 4, 6}) {
            SCOPED_TRACE(std::string(c.what) + ", failing " + std::to_string(failing));
            DocHarness h;
            BundleProject p;
            std::vector<BundleDocument> docs;
            for (int k = 1; k <= 6; ++k) {
                BundleDocument d;
                d.title = "doc" + std::to_string(k);
                d.fileName = d.title + ".pdf";
                d.pageCount = 1;
                d.path = h.writePdf(QStringLiteral("doc%1.pdf").arg(k), k, k).toStdString();
                docs.push_back(d);
            }
            p.sections[0].documents = docs;
            writeProject(h.path(QStringLiteral("p.plenwick")), p);
            // Set after the files are written and before the open, which starts the reads. The
            // fake throws for the file of this name.
            h.sources->throwFor = QStringLiteral("doc%1.pdf").arg(failing);
            h.sources->thrown = c.thrown;
            if (c.passedOn) {
                // The exception may come out of the open itself or of the wait, depending on where
                // the read was running, so both calls stand inside. The model's state after it is
                // not examined.
                EXPECT_ANY_THROW({
                    h.m().openProject(h.path(QStringLiteral("p.plenwick")));
                    h.m().waitForReading(20000);
                });
                continue;
            }
            h.m().openProject(h.path(QStringLiteral("p.plenwick")));
            EXPECT_TRUE(h.m().waitForReading(20000));
            ASSERT_FALSE(h.m().error());
            ASSERT_EQ(h.docs().size(), docs.size());
            // The files are numbered from 1 and the documents from 0, so file 4 is docs[3]. The
            // set must hold that one document and no other.
            EXPECT_EQ(h.m().missing(), std::set<Uuid>{docs[failing - 1].id});
            for (int k = 1; k <= 6; ++k) {
                if (k != failing) {
                    EXPECT_EQ(h.docs()[k - 1].pageCount, k);
                }
            }
        }
    }
}

// An image becomes a PDF page whose size depends on the paper. The model is on letter when an A4
// project is opened, so an image read with the paper of the bundle being replaced would get the
// wrong page.
TEST(OpenProject, ImagesAreReadAtTheOpenedProjectsPaper) {
    DocHarness h;
    BundleProject letter = h.m().project();
    letter.options.paper = Paper::letter;
    h.m().setProject(letter);
    const QString photo = h.writePng(QStringLiteral("scan.png"));
    BundleProject p;
    p.options.paper = Paper::a4;
    BundleDocument d;
    d.title = "Scan";
    d.fileName = "scan.png";
    d.kind = SourceKind::image;
    d.pageCount = 1;
    d.path = photo.toStdString();
    p.sections[0].documents.push_back(d);
    writeProject(h.path(QStringLiteral("a4.plenwick")), p);
    h.m().openProject(h.path(QStringLiteral("a4.plenwick")));
    EXPECT_TRUE(h.m().waitForReading(20000));
    ASSERT_EQ(h.m().sources().size(), 1u);
    EXPECT_EQ(h.sources->papers, std::vector<Paper>{Paper::a4});
    // A4 in points: 210 mm / 25.4 x 72 is 595.28 and 297 mm / 25.4 x 72 is 841.89. Letter would
    // have given 612 x 792.
    EXPECT_EQ(DocHarness::pageSize(*h.m().sources().begin()->second), QStringLiteral("595.28 x 841.89"));
}

// A bookmark that this model did not make has to survive opening and saving untouched, both for a
// document found by its path and for one that is not found at all.
TEST(OpenProject, AProjectMadeOnAMacKeepsItsBookmarkBytes) {
    DocHarness h;
    const QString a = h.writePdf(QStringLiteral("a.pdf"), 2);
    // Compared only as a whole, never by its content. The last two bytes cannot occur in UTF-8
    // text, so a project file that stored the bytes as plain text would not give them back.
    const std::vector<std::uint8_t> foreign{'b', 'o', 'o', 'k', 0x88, 0x02, 0, 0, 0x38, 0, 0, 0, 0xff, 0xfe};
    BundleProject p;
    BundleDocument d;
    d.title = "A";
    d.fileName = "a.pdf";
    d.pageCount = 2;
    d.path = a.toStdString();
    d.bookmark = foreign;
    // Deliberately not the file's own date. The document that is read must end up with the date on
    // disk, while the missing one keeps this value.
    d.modified = ReferenceDate{718000000.5};
    // The copy shares the bookmark and the date. It needs an id of its own, because a project with
    // two documents of one id is refused.
    BundleDocument lost = d;
    lost.id = Uuid::random();
    lost.path = "/Users/someone/Documents/gone.pdf";
    p.sections[0].documents = {d, lost};
    writeProject(h.path(QStringLiteral("mac.plenwick")), p);

    AppModel& m = h.m();
    m.openProject(h.path(QStringLiteral("mac.plenwick")));
    EXPECT_TRUE(m.waitForReading(20000));
    ASSERT_FALSE(m.error());
    ASSERT_EQ(h.docs().size(), 2u);
    EXPECT_EQ(h.docs()[0].bookmark, foreign);
    EXPECT_EQ(h.docs()[1].bookmark, foreign);
    EXPECT_EQ(h.docs()[1].path, "/Users/someone/Documents/gone.pdf");
    EXPECT_TRUE(m.sources().count(d.id));
    EXPECT_EQ(m.missing(), std::set<Uuid>{lost.id});
    EXPECT_EQ(h.docs()[0].modified, modificationDate(a)) << "read, so its date is the file's";
    m.addSection();
    ASSERT_TRUE(m.saveProject());
    const auto back = ProjectFile::readFile(QFile::encodeName(h.path(QStringLiteral("mac.plenwick"))).toStdString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sections[0].documents[0].bookmark, foreign);
    EXPECT_EQ(back->sections[0].documents[1], h.docs()[1]) << "a missing document is written back unchanged";
}

// ---- Hostile project files ---------------------------------------------------------------------

TEST(OpenProject, HostileFilesGiveTheOneMessageAndChangeNothing) {
    Edited h;
    AppModel& m = h.m();
    h.ui->saveAnswers = {h.path(QStringLiteral("current.plenwick"))};
    ASSERT_TRUE(m.saveProject());
    m.addSection();
    // Taken after the added section, so the model is ahead of the file on disk. Each refused open
    // below must leave this content, its sources, its path and its unsaved state as they are,
    // since all the files run against the same model.
    const auto project = m.project();
    const auto sources = m.sources();
    const auto path = m.projectPath();

    const QString valid = QString::fromUtf8(readAll(h.path(QStringLiteral("current.plenwick"))));
    const QString docId = QString::fromStdString(h.docs()[0].id.toString());
    const QString sectionId = QString::fromStdString(project.sections[0].id.toString());
    // The bad files are made by text replacement, which does nothing when the pattern is not
    // found. This makes sure that the writer's spacing is the one the patterns expect, or a file
    // meant to be bad would be a valid project.
    ASSERT_TRUE(valid.contains(QStringLiteral("\"pageCount\" : 2")));
    QString twoDocs = valid;
    {
        // The document's object, twice: two documents with one id.
        const qsizetype open = valid.indexOf(QStringLiteral("\"documents\" : [")) + 15;
        // The first closing bracket ends the list only as long as the document's object has no
        // array in it.
        const qsizetype close = valid.indexOf(QLatin1Char(']'), open);
        twoDocs.insert(close, QStringLiteral(",") + valid.mid(open, close - open));
    }
    // Two documents with one id: the project-file reader itself refuses it.
    // A document with a section's id decodes: the open refuses it.
    ASSERT_FALSE(ProjectFile::decode(twoDocs.toStdString()));
    // The same text with one id exchanged does decode, so its refusal further down is the doing of
    // the open and not of the reader.
    ASSERT_TRUE(ProjectFile::decode(QString(valid).replace(docId, sectionId).toStdString()));
    // Text that is not JSON is a damaged file (one cut short: "ends too soon"
    // in the detail); JSON that is no project this version reads is said to
    // be so.
    const struct {
        const char* name;
        // The file's whole content. QString(valid) makes a copy for replace to change in place, so
        // each variant starts from the good text and differs from it by its own fault alone.
        QString text;
        // Chooses between the two messages. For example, 1e999 is beyond the largest double, about
        // 1.8e308, and is expected as damaged, while 1e300 is a proper number that cannot be a
        // page count and is expected as not readable by this version.
        bool damaged;
    } files[] = {
        // Not even JSON, nor starting like a project: no project at all.
        {"empty.plenwick", QString(), false},
        {"notes.plenwick", QStringLiteral("Call the clerk on Monday.\n"), false},
        {"readme.txt", QStringLiteral("Read me first."), false},
        {"malformed.plenwick", QStringLiteral("{ \"version\" : 1, "), true},
        {"cut.plenwick", QString(valid).left(valid.size() - 20), true},
        {"garbled.plenwick", QString(valid).replace(QStringLiteral("\"version\""), QStringLiteral("\"ve\\qrsion\"")), true},
        {"other.plenwick", QStringLiteral("{ \"name\" : \"a package\", \"version\" : \"1.0\" }"), false},
        {"array.plenwick", QStringLiteral("[1, 2, 3]"), false},
        {"types.plenwick", QString(valid).replace("\"pageCount\" : 2", "\"pageCount\" : \"2\""), false},
        {"huge.plenwick", QString(valid).replace("\"pageCount\" : 2", "\"pageCount\" : 1e300"), false},
        {"overflow.plenwick", QString(valid).replace("\"pageCount\" : 2", "\"pageCount\" : 1e999"), true},
        {"big-int.plenwick", QString(valid).replace("\"pageCount\" : 2", "\"pageCount\" : 99999999999999999999999"),
         false},
        // A negative page count opens: the planner leaves that one document out with a warning.
        {"hugeCount.plenwick", QString(valid).replace("\"pageCount\" : 2", "\"pageCount\" : 99999999999"), false},
        {"kind.plenwick", QString(valid).replace("\"kind\" : \"pdf\"", "\"kind\" : \"PDF\""), false},
        {"deep.plenwick", QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')), false},
        {"dup.plenwick", twoDocs, false},
        {"dup-section.plenwick", QString(valid).replace(docId, sectionId), false},
    };
    for (const auto& f : files) {
        const QString file = h.writeBytes(QString::fromUtf8(f.name), f.text.toUtf8());
        // Without this the error of the file before would still be there, and a file that gave
        // none of its own could pass the check that there is one.
        m.setError(std::nullopt);
        m.openProject(file);
        EXPECT_TRUE(m.waitForReading(20000));
        ASSERT_TRUE(m.error()) << f.name;
        // The condition picks one of the two message functions, which is then called with the
        // file's name.
        EXPECT_EQ(*m.error(), (f.damaged ? damaged : cannotOpen)(QString::fromUtf8(f.name))) << f.name;
        EXPECT_EQ(m.errorTitle(), QStringLiteral("Couldn’t Open the Project")) << f.name;
        if (QByteArray(f.name) == "cut.plenwick") {
            EXPECT_TRUE(m.errorDetail() && m.errorDetail()->contains(QStringLiteral("ends too soon")));
        }
        // The reader's own words on what is wrong go with it.
        ASSERT_TRUE(m.errorDetail()) << f.name;
        EXPECT_FALSE(m.errorDetail()->isEmpty()) << f.name;
        EXPECT_EQ(m.project(), project) << f.name;
        EXPECT_EQ(m.sources(), sources) << f.name;
        EXPECT_EQ(m.projectPath(), path) << f.name;
        EXPECT_TRUE(m.edited()) << f.name;
    }

    // The detail names the fault: a missing key, a comma too many.
    const struct {
        const char* name;
        QString text;
        // Words that the detail must contain. In the first file the section's id key is renamed,
        // so the detail has to give its place, sections[0].id. In the second the added comma meets
        // the one already there, and the detail has to mention a line.
        const char* said;
    } faults[] = {
        {"no-id.plenwick", QString(valid).replace("\"id\" : \"" + sectionId + "\"", "\"idx\" : \"x\""),
         "The key \"sections[0].id\" is missing."},
        {"comma.plenwick", QString(valid).replace("\"pageCount\" : 2", "\"pageCount\" : 2,"), "line"},
    };
    for (const auto& f : faults) {
        const QString file = h.writeBytes(QString::fromUtf8(f.name), f.text.toUtf8());
        m.openProject(file);
        EXPECT_TRUE(m.waitForReading(20000));
        ASSERT_TRUE(m.error()) << f.name;
        EXPECT_EQ(*m.error(), (QByteArray(f.name) == "comma.plenwick" ? damaged : cannotOpen)(QString::fromUtf8(f.name)));
        ASSERT_TRUE(m.errorDetail()) << f.name;
        EXPECT_TRUE(m.errorDetail()->contains(QString::fromUtf8(f.said))) << m.errorDetail()->toStdString();
    }
    m.setError(std::nullopt);
    EXPECT_FALSE(m.errorDetail()) << "the detail goes with its error";

    // A healthy PDF, under its own name or renamed as a project, is told as
    // a PDF, with where documents are added; nothing changes.
    const QString pdf = h.writePdf(QStringLiteral("Lease.pdf"), 2);
    // The same bytes under a project's extension, so the answer has to come from the content and
    // not from the name.
    QFile::copy(pdf, h.path(QStringLiteral("Lease.plenwick")));
    for (const QString& file : {pdf, h.path(QStringLiteral("Lease.plenwick"))}) {
        m.setError(std::nullopt);
        m.openProject(file);
        // Checked with no wait before it: a PDF has to be refused by the time openProject returns.
        ASSERT_TRUE(m.error());
        EXPECT_EQ(*m.error(), QStringLiteral("Couldn’t open “") + QFileInfo(file).fileName() +
                                  QStringLiteral("”. It’s a PDF, not a Plenwick project: documents are added with "
                                                 "Add Documents…"));
        EXPECT_FALSE(m.errorDetail()) << "no JSON fault to tell of";
        EXPECT_EQ(m.project(), project);
        EXPECT_EQ(m.projectPath(), path);
    }

    // Things that are not project files at all: a folder, a device, a pipe
    // nobody writes to (must not block), a file that is not there.
    QDir().mkpath(h.path(QStringLiteral("folder.plenwick")));
    const QString fifo = h.path(QStringLiteral("pipe.plenwick"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // /dev/zero has no end, so reading it whole would never finish, and opening the pipe to read
    // would wait for a writer. Each has to be refused by its kind before its content is asked for.
    for (const QString& file : {h.path(QStringLiteral("folder.plenwick")), QStringLiteral("/dev/zero"), fifo,
                                h.path(QStringLiteral("gone.plenwick"))}) {
        m.setError(std::nullopt);
        m.openProject(file);
        EXPECT_TRUE(m.waitForReading(20000));
        ASSERT_TRUE(m.error()) << file.toStdString();
        EXPECT_EQ(*m.error(), cannotOpen(QFileInfo(file).fileName()));
        EXPECT_EQ(m.project(), project);
        EXPECT_EQ(m.projectPath(), path);
    }

    // Another version number opens like any other.
    QString other = valid;
    other.replace(QRegularExpression(QStringLiteral("\"version\" : 1")), QStringLiteral("\"version\" : 7"));
    // Guards the replacement: had the pattern not matched, the file would still say version 1 and
    // prove nothing.
    ASSERT_NE(other, valid);
    m.setError(std::nullopt);
    // The one open in this test that succeeds. It replaces the bundle that the earlier checks
    // compare with, so it has to stay last.
    m.openProject(h.writeBytes(QStringLiteral("v7.plenwick"), other.toUtf8()));
    EXPECT_TRUE(m.waitForReading(20000));
    EXPECT_FALSE(m.error());
    EXPECT_EQ(m.project().version, 7);
}

// The project itself is sound and opens without an error. Only its documents point at things that
// cannot be read as files, and each of them must end up missing without blocking the open.
TEST(OpenProject, DocumentsNamingThingsThatAreNotFilesAreMissing) {
    DocHarness h;
    const QString fifo = h.path(QStringLiteral("pipe.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(h.path(QStringLiteral("folder.pdf")));
    const QString real = h.writePdf(QStringLiteral("real.pdf"), 1);
    BundleProject p;
    for (const QString& path : {QStringLiteral("/dev/zero"), fifo, h.path(QStringLiteral("folder.pdf")),
                                QStringLiteral("real.pdf"), QStringLiteral("")}) {
        BundleDocument d;
        d.title = "X";
        d.fileName = "x.pdf";
        d.pageCount = 1;
        d.path = path.toStdString();
        p.sections[0].documents.push_back(d);
    }
    // Our own bookmark record made to point at a pipe and at a device.
    auto bookmarked = p.sections[0].documents[0];
    bookmarked.id = Uuid::random();
    // With the path gone, the bookmark is the only way left to find the document.
    bookmarked.path.reset();
    // The bookmark has to be made while real.pdf is still a regular file. Afterwards the file is
    // removed and a pipe takes its name, so following the bookmark leads to something that must
    // not be opened.
    bookmarked.bookmark = makeBookmark(real);
    ASSERT_TRUE(bookmarked.bookmark);
    ASSERT_TRUE(QFile::remove(real));
    ASSERT_EQ(::mkfifo(QFile::encodeName(real).constData(), 0600), 0);  // the same name, now a pipe
    p.sections[0].documents.push_back(bookmarked);
    writeProject(h.path(QStringLiteral("odd.plenwick")), p);

    h.m().openProject(h.path(QStringLiteral("odd.plenwick")));
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_FALSE(h.m().error());
    // Five documents from the list of paths and the one with the bookmark.
    EXPECT_EQ(h.m().missing().size(), 6u) << "a relative path is never tried against the working folder";
    EXPECT_TRUE(h.m().sources().empty());
}

// Many documents that name one file must cost one read and one buffer, however often it is named,
// and as many absent files mixed in must not disturb that.
TEST(OpenProject, TenThousandDocumentsOpenAndShareOneRead) {
    DocHarness h;
    const QString a = h.writePdf(QStringLiteral("a.pdf"), 2);
    BundleProject p;
    BundleDocument d;
    d.title = "A";
    d.fileName = "a.pdf";
    d.pageCount = 2;
    d.path = a.toStdString();
    d.bookmark = makeBookmark(a);
    for (int i = 0; i < 10000; ++i) {
        // The same object is added again and again with its fields changed, so it needs a new id
        // each time: repeated ids would get the project refused.
        d.id = Uuid::random();
        // Odd numbers name a.pdf and have a bookmark, even ones name a file of their own that does
        // not exist and have none. Of i = 0 to 9999 that is 5000 each, the two counts expected
        // below.
        d.path = i % 2 ? a.toStdString() : h.path(QStringLiteral("gone-%1.pdf").arg(i)).toStdString();
        d.bookmark = i % 2 ? makeBookmark(a) : std::nullopt;
        p.sections[static_cast<std::size_t>(0)].documents.push_back(d);
    }
    writeProject(h.path(QStringLiteral("many.plenwick")), p);
    QElapsedTimer t;
    t.start();
    h.m().openProject(h.path(QStringLiteral("many.plenwick")));
    EXPECT_TRUE(h.m().waitForReading(20000));
    EXPECT_FALSE(h.m().error());
    EXPECT_EQ(h.m().project().documentCount(), 10000);
    EXPECT_EQ(h.m().sources().size(), 5000u);
    EXPECT_EQ(h.m().missing().size(), 5000u);
    EXPECT_EQ(h.sources->reads, 1) << "one file named 5000 times is read once";
    const auto first = h.m().sources().begin()->second;
    // Compares shared pointers, so all 5000 documents must hold the very same buffer. ASSERT stops
    // at the first that does not, where EXPECT could report thousands of failures.
    for (const auto& [id, bytes] : h.m().sources()) ASSERT_EQ(bytes, first);
}

}  // namespace
}  // namespace plenwick::app

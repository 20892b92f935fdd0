// Builds through one session, as the preview makes them: what was parsed
// once (by the check when a document was added, or by an earlier build) is
// reused, the bundle is the same byte for byte as a build from nothing, and
// what the project no longer uses is dropped.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "api/Build.h"
#include "api/BuildSession.h"
#include "api/SourceLoader.h"
#include "pdf/LayerProbe.h"
#include "render/BundleRenderer.h"
#include "samples/SampleBundles.h"
#include "tests/api/ApiTestFiles.h"
#include "tests/fixtures/PdfFixtures.h"
#include "tests/render/PdfInspect.h"

using namespace plenwick;
namespace fs = std::filesystem;
namespace inspect = plenwick::testing;

// Every fsync of this program, counted on its way to the system.
static std::atomic<int> fsyncs{0};
extern "C" int fsync(int fd) {
    fsyncs.fetch_add(1);
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

fs::path scratch(const std::string& name) { return apitest::scratch("build-session", name); }

using apitest::readAll;

// Two pages sharing a font, words under the exhibit stamp's place, and a drawn
// annotation on the first page.
std::string markedPdf() {
    fixtures::PdfBuilder b;
    auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto look = b.addStream("0 0 1 rg 0 0 100 100 re f", "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] >>");
    const std::string resources = "<< /Font << /F1 " + fixtures::PdfBuilder::ref(font) + " >> >>";
    const std::string words = "BT /F1 24 Tf 420 768 Td (words under the stamp) Tj ET";
    b.addPage(words, resources,
              "/Annots [<< /Type /Annot /Subtype /Square /F 4 /Rect [100 300 200 400] /AP << /N " +
                  fixtures::PdfBuilder::ref(look) + " >> >>]");
    b.addPage(words, resources);
    return b.write({std::nullopt, true, true});
}

// The court sample, stamps and the sources' bookmarks on, with a section of
// two documents made of one file's bytes (the same shared bytes), one that
// cannot be read and one recorded with more pages than it has.
api::BuildJob courtJob() {
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    job.project.options.keepDocumentBookmarks = true;
    job.project.options.tabs.stampFirstPage = true;
    BundleSection extra;
    extra.title = "Marked";
    extra.divider = true;
    auto add = [&](const std::string& title, std::int64_t pages, SourceBytes bytes) {
        BundleDocument doc;
        doc.title = title;
        doc.fileName = title + ".pdf";
        doc.pageCount = pages;
        job.sources[doc.id] = std::move(bytes);
        extra.documents.push_back(doc);
    };
    const auto marked = std::make_shared<const std::string>(markedPdf());
    add("Marked", 2, marked);
    add("Marked again", 2, marked);
    add("Unreadable", 1, std::make_shared<const std::string>("%PDF-1.7\nnot a pdf"));
    add("Longer", 4, marked);
    job.project.sections.insert(job.project.sections.begin() + 1, extra);
    return job;
}

struct Built {
    std::string bytes;
    std::vector<std::string> warnings;
};

Built built(const api::BuildResult& result, const fs::path& path) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    Built out{readAll(path), {}};
    if (result)
        for (const Warning& w : result->warnings) out.warnings.push_back(w.text);
    return out;
}

}  // namespace

// A build that reused what earlier builds and checks parsed writes the same
// bytes as one that parsed everything, whatever the number of workers.
TEST(BuildSession, ReusedWorkGivesTheSameBundle) {
    const fs::path dir = scratch("same");
    for (int workers : {0, 1, 7}) {
        SCOPED_TRACE(workers);
        BundleRenderer::setPrepareWorkers(workers);
        api::BuildJob job = courtJob();
        api::BuildSession session;
        // Only the parses the checks hand over matter here (the unreadable
        // source is refused).
        for (const auto& [id, bytes] : job.sources) static_cast<void>(session.check(bytes, "source.pdf"));

        const fs::path fresh = dir / "fresh.pdf", reused = dir / "reused.pdf";
        for (const std::string& title : {std::string("First"), std::string("Second"), std::string("First")}) {
            SCOPED_TRACE(title);
            job.project.sections.front().documents.front().title = title;
            const Built alone = built(api::build(job, fresh.string(), false), fresh);
            const Built again = built(session.build(job, reused.string(), false), reused);
            ASSERT_FALSE(alone.bytes.empty());
            EXPECT_TRUE(again.bytes == alone.bytes);
            EXPECT_EQ(again.warnings, alone.warnings);
        }
        // The marked file's warnings were met (words under the label, the
        // unreadable and the longer document), so the comparison saw them.
        const Built last = built(api::build(job, fresh.string(), false), fresh);
        EXPECT_GE(last.warnings.size(), 3u) << ::testing::PrintToString(last.warnings);
    }
    BundleRenderer::setPrepareWorkers(-1);
}

// The work done, counted: the checks' parsed files serve the first build,
// and the rebuilds parse nothing; a document read again or removed is
// dropped at the next build; with no room, every build parses again.
TEST(BuildSession, EachSourceIsParsedOnceAndDroppedWhenItsDocumentGoes) {
    const fs::path dir = scratch("counted");
    const fs::path out = dir / "out.pdf";
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    const std::size_t documents = job.sources.size();
    ASSERT_GE(documents, 3u);

    api::BuildSession session;
    for (const auto& [id, bytes] : job.sources) ASSERT_TRUE(session.check(bytes, "source.pdf").has_value());
    EXPECT_EQ(session.figures().sources, documents);
    ASSERT_TRUE(session.build(job, out.string(), false).has_value());
    ASSERT_TRUE(session.build(job, out.string(), false).has_value());
    EXPECT_EQ(session.figures().parsed, 0u);
    EXPECT_EQ(session.figures().reused, 2 * documents);

    // Read again: new bytes, parsed once; the old ones are no longer kept.
    auto& [readAgain, oldBytes] = *job.sources.begin();
    oldBytes = std::make_shared<const std::string>(*oldBytes);
    ASSERT_TRUE(session.build(job, out.string(), false).has_value());
    EXPECT_EQ(session.figures().parsed, 1u);
    EXPECT_EQ(session.figures().sources, documents);

    // Removed from the project: dropped by the next build.
    BundleSection& first = job.project.sections.front();
    ASSERT_FALSE(first.documents.empty());
    job.sources.erase(first.documents.front().id);
    first.documents.erase(first.documents.begin());
    ASSERT_TRUE(session.build(job, out.string(), false).has_value());
    EXPECT_EQ(session.figures().sources, documents - 1);

    // A source that does not fit the budget is parsed by every build.
    api::BuildSession none(0);
    for (const auto& [id, bytes] : job.sources) ASSERT_TRUE(none.check(bytes, "source.pdf").has_value());
    ASSERT_TRUE(none.build(job, out.string(), false).has_value());
    ASSERT_TRUE(none.build(job, out.string(), false).has_value());
    EXPECT_EQ(none.figures().sources, 0u);
    EXPECT_EQ(none.figures().parsed, 2 * (documents - 1));
}

// A parsed source is weighed by the objects its file declares (a file of
// many small objects takes memory far beyond its size), and when the budget
// is full the sources a build needs first are kept before those it needs
// later: a source checked last but first in the plan displaces the last
// one's reader, never the other way round.
TEST(BuildSession, TheSourcesNeededFirstAreKeptWithinTheBudget) {
    const fs::path out = scratch("ranked") / "out.pdf";
    auto pdfOf = [](int objects) {
        fixtures::PdfBuilder b;
        std::string all;
        for (int n = 0; n < objects; ++n)
            all += fixtures::PdfBuilder::ref(b.add("<< /N " + std::to_string(n) + " >>")) + " ";
        b.addPage("0 0 10 10 re f", "<< /Extra [" + all + "] >>");
        return std::make_shared<const std::string>(b.write());
    };
    const auto first = pdfOf(600), second = pdfOf(150), third = pdfOf(150);
    auto estimateOf = [](const SourceBytes& bytes) {
        api::BuildSession alone;
        EXPECT_TRUE(alone.check(bytes, "source.pdf").has_value());
        return alone.figures().estimatedBytes;
    };
    const std::size_t a = estimateOf(first), b = estimateOf(second), c = estimateOf(third);
    EXPECT_GE(a, std::size_t{600} * 3000) << "a file of 600 objects in " << first->size() << " bytes";

    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    job.sources.clear();
    BundleSection section;
    section.title = "Three";
    for (const auto& [title, bytes] : {std::pair{"First", first}, {"Second", second}, {"Third", third}}) {
        BundleDocument doc;
        doc.title = title;
        doc.fileName = std::string(title) + ".pdf";
        doc.pageCount = 1;
        job.sources[doc.id] = bytes;
        section.documents.push_back(doc);
    }
    job.project.sections = {section};

    for (int workers : {0, 3}) {
        SCOPED_TRACE(workers);
        BundleRenderer::setPrepareWorkers(workers);
        // Room for the first and the second; the checks fill it with the
        // third and the second, and the first does not fit then.
        api::BuildSession session(a + b + c / 2);
        for (const SourceBytes& bytes : {third, second, first}) ASSERT_TRUE(session.check(bytes, "source.pdf"));
        EXPECT_EQ(session.figures().estimatedBytes, b + c);
        ASSERT_TRUE(session.build(job, out.string(), false).has_value());
        EXPECT_EQ(session.figures().estimatedBytes, a + b);
        const std::uint64_t parsed = session.figures().parsed;
        // From now on only the third, needed last, is parsed again.
        ASSERT_TRUE(session.build(job, out.string(), false).has_value());
        EXPECT_EQ(session.figures().parsed, parsed + 1);
        EXPECT_EQ(session.figures().estimatedBytes, a + b);
    }
    BundleRenderer::setPrepareWorkers(-1);
}

// One build alone: the checks' parses are handed to it (nothing parsed twice
// where they fit), nothing is kept once it is done, and its bundle is the
// same as a build that parsed everything itself, with a source whose runs
// cannot all share one reader (the court job's marked file) among them.
TEST(BuildSession, OneBuildTakesTheChecksParsesAndKeepsNothing) {
    const fs::path dir = scratch("one-build");
    const fs::path fresh = dir / "fresh.pdf", handed = dir / "handed.pdf";
    for (int workers : {0, 1, 3, 7}) {
        SCOPED_TRACE(workers);
        BundleRenderer::setPrepareWorkers(workers);
        api::BuildJob job = courtJob();
        std::set<const std::string*> files;
        for (const auto& [id, bytes] : job.sources) files.insert(bytes.get());
        api::BuildSession session(api::BuildSession::kOneBuildBudget, api::BuildSession::Reuse::oneBuild);
        std::size_t checked = 0;
        for (const std::string* file : files)
            for (const auto& [id, bytes] : job.sources)
                if (bytes.get() == file) {
                    checked += session.check(bytes, "source.pdf").has_value();
                    break;
                }
        EXPECT_EQ(session.figures().sources, checked);

        const Built alone = built(api::build(job, fresh.string(), false), fresh);
        const Built once = built(session.build(job, handed.string(), false), handed);
        ASSERT_FALSE(alone.bytes.empty());
        EXPECT_TRUE(once.bytes == alone.bytes);
        EXPECT_EQ(once.warnings, alone.warnings);

        const SourceFigures figures = session.figures();
        EXPECT_EQ(figures.sources, 0u);
        EXPECT_EQ(figures.estimatedBytes, 0u);
        // Every checked file served its first run; only the unreadable one
        // (refused by the check, so not handed over) and the marked file's
        // later runs (a reader already drawn is never given out again) were
        // parsed by the build.
        EXPECT_GE(figures.reused, checked);
        EXPECT_LE(figures.parsed, 3u);
    }
    BundleRenderer::setPrepareWorkers(-1);
}

// A source that cannot be read, named by documents in a row (runs that share
// one open) and apart, between documents of a readable file that share its
// reader: each of its documents is refused with a warning of its own and all
// its pages are marked missing, while every page of the readable file is
// drawn; in a build alone, in a session's builds (the first from the checks,
// the second from what the first kept) and in a one-build session, whatever
// the number of workers, with the same bytes each time.
TEST(BuildSession, EveryDocumentOfARefusedSourceIsRefused) {
    const fs::path dir = scratch("refused");
    const auto unreadable = std::make_shared<const std::string>("%PDF-1.7\nnot a pdf");
    const auto marked = std::make_shared<const std::string>(markedPdf());
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    BundleSection section;
    section.title = "Mixed";
    std::vector<Uuid> refused;
    job.sources.clear();
    auto add = [&](const std::string& title, std::int64_t pages, const SourceBytes& bytes) {
        BundleDocument doc;
        doc.title = title;
        doc.fileName = title + ".pdf";
        doc.pageCount = pages;
        job.sources[doc.id] = bytes;
        if (bytes == unreadable) refused.push_back(doc.id);
        section.documents.push_back(doc);
    };
    add("Bad one", 1, unreadable);
    add("Bad two", 2, unreadable);
    add("Good", 2, marked);
    add("Bad three", 1, unreadable);
    add("Good again", 2, marked);
    job.project.sections = {section};

    const fs::path reference = dir / "reference.pdf";
    BundleRenderer::setPrepareWorkers(0);
    const api::BuildResult first = api::build(job, reference.string(), false);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(first->pagesLeftOut, 4);
    std::vector<Uuid> warned;
    for (const Warning& w : first->warnings)
        if (w.kind == Warning::Kind::refused && w.document) warned.push_back(*w.document);
    EXPECT_EQ(warned, refused);
    const Built expected = built(first, reference);

    const fs::path out = dir / "out.pdf";
    for (int workers : {0, 1, 7}) {
        SCOPED_TRACE(workers);
        BundleRenderer::setPrepareWorkers(workers);
        auto same = [&](const api::BuildResult& result, const char* how) {
            const Built b = built(result, out);
            EXPECT_TRUE(b.bytes == expected.bytes) << how;
            EXPECT_EQ(b.warnings, expected.warnings) << how;
            if (result) {
                EXPECT_EQ(result->pagesLeftOut, 4) << how;
            }
        };
        same(api::build(job, out.string(), false), "alone");

        api::BuildSession session;
        api::BuildSession once(api::BuildSession::kOneBuildBudget, api::BuildSession::Reuse::oneBuild);
        for (const SourceBytes& bytes : {SourceBytes(unreadable), SourceBytes(marked)}) {
            EXPECT_EQ(session.check(bytes, "source.pdf").has_value(), bytes == marked);
            EXPECT_EQ(once.check(bytes, "source.pdf").has_value(), bytes == marked);
        }
        same(session.build(job, out.string(), false), "session, first build");
        same(session.build(job, out.string(), false), "session, second build");
        same(once.build(job, out.string(), false), "one-build session");
    }
    BundleRenderer::setPrepareWorkers(-1);
}

// How a reader draws layers is measured (once per process) only where a
// file with layers is met: a project whose checked files have none is built
// without it, and a file with layers has it measured by its check. Each
// case runs in a process of its own, where nothing has measured it yet.
TEST(BuildSession, LayerDrawingMeasuredOnlyWhenAFileHasLayers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path dir = scratch("layers");
    auto run = [&](bool layers) {
        fixtures::PdfBuilder b;
        if (layers) {
            auto group = b.add("<< /Type /OCG /Name (Notes) >>");
            b.setCatalog("OCProperties", "<< /OCGs [" + fixtures::PdfBuilder::ref(group) + "] /D << /OFF [" +
                                             fixtures::PdfBuilder::ref(group) + "] >> >>");
        }
        b.addPage("0 0 1 rg 10 10 50 50 re f", "<< >>");
        api::BuildJob job;
        BundleDocument document;
        document.title = "One page";
        document.fileName = "one.pdf";
        document.pageCount = 1;
        job.sources[document.id] = std::make_shared<const std::string>(b.write());
        job.project.sections.front().documents.push_back(document);
        api::BuildSession session;
        const bool checked = session.check(job.sources.begin()->second, "one.pdf").has_value();
        const bool measuredByCheck = layerprobe::isMeasured();
        const bool built = session.build(job, (dir / "one.pdf").string(), false).has_value();
        // The exit leaves the session alive, as the application's does: the
        // bundle's document, freed off the build's thread, is waited for
        // first (the exit tears down the library that frees it).
        const bool settled = session.settle(std::chrono::seconds(30));
        std::exit(checked && built && settled ? (measuredByCheck ? 1 : 0) + (layerprobe::isMeasured() ? 2 : 0) : 9);
    };
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(3), "");
}

namespace {

// How many objects the file keeps in object streams.
int packedObjects(const fs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    int packed = 0;
    for (const auto& [og, entry] : pdf.getXRefTable())
        if (entry.getType() == 2) ++packed;
    return packed;
}

// The file written again in one fixed form (every object on its own, stream
// data as it stands, the identifier made from the content): two files with
// the same objects give the same bytes, however they were packed.
std::string normalised(const fs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    pdf.getTrailer().removeKey("/ID");
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace

// The preview's file holds the bundle's objects, each on its own: the
// export packs them into object streams, the preview does not (it is
// written sooner); page for page, object for object, they are the same.
// An exported bundle reaches the disk before it takes its name; the
// preview's file, made again by the next edit, is not waited for.
TEST(BuildSession, OnlyTheBundleIsFlushedToDisk) {
    const fs::path dir = scratch("flushed");
    api::BuildJob job = courtJob();
    api::BuildSession session;
    // A first build: what the libraries set up once (font caches) is done.
    ASSERT_TRUE(session.build(job, (dir / "first.pdf").string(), false).has_value());
    fsyncs = 0;
    ASSERT_TRUE(session.build(job, (dir / "bundle.pdf").string(), false).has_value());
    EXPECT_EQ(fsyncs.load(), 2);  // the file, then its folder's new name
    job.use = api::BuildJob::Use::preview;
    fsyncs = 0;
    ASSERT_TRUE(session.build(job, (dir / "preview.pdf").string(), false).has_value());
    EXPECT_EQ(fsyncs.load(), 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "preview.pdf"));
    EXPECT_EQ(inspect::qpdfCheck((dir / "preview.pdf").string()).status, 0);
}

TEST(BuildSession, ThePreviewsFileHoldsTheBundleUnpacked) {
    const fs::path dir = scratch("preview");
    api::BuildJob job = courtJob();
    api::BuildSession session;
    const fs::path bundle = dir / "bundle.pdf", preview = dir / "preview.pdf";
    ASSERT_TRUE(session.build(job, bundle.string(), false).has_value());
    job.use = api::BuildJob::Use::preview;
    const api::BuildResult shown = session.build(job, preview.string(), false);
    ASSERT_TRUE(shown.has_value()) << shown.error().message;

    EXPECT_GT(packedObjects(bundle), 100);
    EXPECT_EQ(packedObjects(preview), 0);
    for (const fs::path& file : {bundle, preview}) {
        const inspect::CheckResult check = inspect::qpdfCheck(file.string());
        EXPECT_EQ(check.status, 0) << file << check.output;
    }
    EXPECT_TRUE(normalised(preview) == normalised(bundle));

    // What a reader sees: the same pages, words and pixels.
    auto a = inspect::openPoppler(bundle.string()), b = inspect::openPoppler(preview.string());
    ASSERT_TRUE(a && b);
    const int pages = poppler_document_get_n_pages(a.get());
    ASSERT_EQ(pages, poppler_document_get_n_pages(b.get()));
    EXPECT_EQ(pages, shown->plan.pageCount());
    for (int page = 0; page < pages; ++page) {
        SCOPED_TRACE(page);
        EXPECT_EQ(inspect::pageText(b.get(), page), inspect::pageText(a.get(), page));
        if (page % 5 == 0) {
            EXPECT_TRUE(inspect::rasterize(b.get(), page, 0.25).pixels == inspect::rasterize(a.get(), page, 0.25).pixels);
        }
    }
}

// Sources of hostile shapes built through the facade, as the application
// builds them: each ends in a bundle (its bad pages left out with their
// warnings), never in a crash or in time out of proportion to the file.
#include <gtest/gtest.h>

#include <glib.h>
#include <poppler.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/Build.h"
#include "api/SourceLoader.h"
#include "tests/api/ApiTestFiles.h"
#include "tests/fixtures/PdfFixtures.h"

using namespace plenwick;
namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name) { return apitest::scratch("api-hostile", name); }

using apitest::pagesOf;

// Each page of a written PDF as poppler reads it: its text and its size.
struct ReadPage {
    std::string text;
    double width = 0, height = 0;
};

std::vector<ReadPage> readPages(const std::string& bytes) {
    std::vector<ReadPage> out;
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    if (!doc) return out;
    for (int k = 0; k < poppler_document_get_n_pages(doc); ++k) {
        PopplerPage* page = poppler_document_get_page(doc, k);
        ReadPage read;
        char* text = poppler_page_get_text(page);
        read.text = text ? text : "";
        g_free(text);
        poppler_page_get_size(page, &read.width, &read.height);
        g_object_unref(page);
        out.push_back(read);
    }
    g_object_unref(doc);
    return out;
}

// The court sample cut to one document, alone in its bundle: `bytes`, of
// `pages` pages.
api::BuildJob oneDocumentJob(std::shared_ptr<const std::string> bytes, std::int64_t pages) {
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    job.project.sections.resize(1);
    job.project.sections.front().documents.resize(1);
    BundleDocument& document = job.project.sections.front().documents.front();
    document.pageCount = pages;
    job.sources[document.id] = std::move(bytes);
    return job;
}

// A page's width and height as poppler reads them.
struct PageSize {
    double width = 0, height = 0;
    bool operator==(const PageSize&) const = default;
    friend void PrintTo(const PageSize& s, std::ostream* os) { *os << s.width << " x " << s.height; }
};

}  // namespace

// Sources whose references are tangled: a page tree that is a font
// descriptor (with a font file "0 0 R"), the page's resources that same
// object, and an annotation whose layer is it too. qpdf copies no node of the
// page tree: the layer came back as an empty handle that the bundle held,
// and destroying the bundle crashed after the file was written. Each
// document is now drawn or its page left out with a warning, and the
// process lives on.
TEST(HostileSources, TangledReferencesNeverTakeTheProcess) {
    const fs::path dir = scratch("tangled");
    const std::string content = fixtures::streamBody("", "BT /F1 12 Tf 72 720 Td (Hello) Tj ET");
    const std::string descriptor =
        "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontBBox [0 0 1 1] /FontFile 0 0 R "
        "/Font << /F1 6 0 R >> /Kids [3 0 R] /Count 1 >>";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 5 0 R >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 5 0 R /Contents 4 0 R";
    const std::string marked = page + " /Annots [7 0 R] >>";
    const std::string mark = "<< /Type /Annot /Subtype /Square /F 4 /Rect [100 100 200 200] /OC 5 0 R /AP << /N 8 0 R >> >>";
    const std::string look =
        fixtures::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f");
    const std::string tree = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    struct Source {
        std::string bytes;
        bool drawn;
    };
    const std::vector<Source> sources = {
        // the page's resources are a font descriptor
        {fixtures::rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", tree, page + " >>", content, descriptor, font}), true},
        // and the catalog's page tree is that descriptor, and so is the layer of a mark
        {fixtures::rawPdf({"<< /Type /Catalog /Pages 5 0 R >>", tree, marked, content, descriptor, font, mark, look}), false},
        // the page tree is the page
        {fixtures::rawPdf({"<< /Type /Catalog /Pages 3 0 R >>", tree, page + " >>", content, descriptor, font}), true},
    };
    api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
    std::vector<BundleDocument>& documents = job.project.sections.front().documents;
    ASSERT_GE(documents.size(), sources.size());
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        documents[i].pageCount = 1;
        job.sources[documents[i].id] = std::make_shared<const std::string>(sources[i].bytes);
        if (!sources[i].drawn)
            expected.push_back("\u201c" + documents[i].title + "\u201d, page 1, left out: it couldn\u2019t be drawn.");
    }
    const api::BuildResult built = api::build(job, (dir / "out.pdf").string(), false);
    ASSERT_TRUE(built.has_value()) << built.error().message;
    std::vector<std::string> warnings;
    for (const Warning& w : built->warnings) warnings.push_back(w.text);
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(pagesOf(dir / "out.pdf"), built->plan.pageCount());
}

// A page with a great many annotations costs time in proportion to them: a
// page of 20,000 marks, ours and looks poppler makes in turn, is drawn in
// seconds (each look's drawing once showed and hid, then walked, every other
// annotation of the page), and a page of 100,000 is over the page's budget
// from the length of its list alone and becomes a placeholder with its
// warning.
TEST(HostileSources, ManyAnnotationsOnOnePage) {
    const fs::path dir = scratch("annotations");
    struct Case {
        int annotations;
        bool drawn;
    };
    for (const Case& c : {Case{20'000, true}, Case{100'000, false}}) {
        SCOPED_TRACE(c.annotations);
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
                                           fixtures::streamBody("", "BT /F1 12 Tf 72 720 Td (Notes) Tj ET")};
        std::string list;
        for (int i = 0; i < c.annotations; ++i) {
            const int x = 50 + (i % 50) * 10, y = 50 + (i / 50) % 60 * 10;
            const std::string rect = std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 8) +
                                     " " + std::to_string(y + 8);
            // Inks without an appearance (poppler makes their looks), and squares we draw.
            bodies.push_back(i % 2 ? "<< /Type /Annot /Subtype /Ink /F 4 /Rect [" + rect + "] /C [0 0 1] /InkList [[" +
                                         rect + "]] >>"
                                   : "<< /Type /Annot /Subtype /Square /F 4 /Rect [" + rect + "] /C [1 0 0] >>");
            list += std::to_string(bodies.size()) + " 0 R ";
        }
        bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                    "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Annots [" + list + "] >>";
        // The page alone in its bundle.
        api::BuildJob job = oneDocumentJob(std::make_shared<const std::string>(fixtures::rawPdf(bodies)), 1);
        const BundleDocument& document = job.project.sections.front().documents.front();

        const api::BuildResult built = api::build(job, (dir / "out.pdf").string(), false);
        ASSERT_TRUE(built.has_value()) << built.error().message;
        // A generous bound, for busy machines (a few seconds here; the
        // drawings' work is counted in the marks' tests), ten times that
        // under the address sanitizer (about 100 s there).
#if defined(__SANITIZE_ADDRESS__)
        constexpr double bound = 600;
#else
        constexpr double bound = 60;
#endif
        EXPECT_LT(built->seconds, bound);
        const std::string leftOut = "\u201c" + document.title + "\u201d, page 1, left out: it couldn\u2019t be drawn.";
        std::vector<std::string> warnings;
        for (const Warning& w : built->warnings) warnings.push_back(w.text);
        EXPECT_EQ(warnings, c.drawn ? std::vector<std::string>{} : std::vector<std::string>{leftOut});
    }
}

// A page that holds an integer beyond 64 bits, in its media box or under a
// key nobody reads: qpdf reads the whole page object as null. Such a page
// once vanished from the page tree: the document counted 2 pages where every
// other reader counts 3, its third page was reported missing and the warning
// blamed the file for having changed. The page keeps its place and number,
// left out with a warning that names it, and the pages after it stay where
// they are.
TEST(HostileSources, UnparseablePageKeepsItsPlace) {
    const std::vector<std::string> secondPages = {
        "/MediaBox [0 0 9223372036854775808 842]",
        "/MediaBox [0 0 595 842] /PieceInfo 9223372036854775808",
        "/MediaBox [0 0 595 842] /Extra 99999999999999999999",
    };
    for (const std::string& second : secondPages) {
        SCOPED_TRACE(second);
        const fs::path dir = scratch("unparseable");
        std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                           "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"};
        for (int i = 0; i < 3; ++i)
            bodies.push_back("<< /Type /Page /Parent 2 0 R " + (i == 1 ? second : "/MediaBox [0 0 595 842]") +
                             " /Contents " + std::to_string(6 + i) + " 0 R >>");
        for (int i = 0; i < 3; ++i)
            bodies.push_back(fixtures::streamBody("", "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET"));
        const auto bytes = std::make_shared<const std::string>(fixtures::rawPdf(bodies));

        const api::SourceResult checked = api::checkPDF(bytes, "three.pdf");
        ASSERT_TRUE(checked.has_value());
        EXPECT_EQ(checked->pageCount, 3);

        api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
        BundleDocument& document = job.project.sections.front().documents.front();
        document.pageCount = 3;
        job.sources[document.id] = bytes;
        const api::BuildResult built = api::build(job, (dir / "out.pdf").string(), false);
        ASSERT_TRUE(built.has_value()) << built.error().message;
        std::vector<std::string> warnings;
        for (const Warning& w : built->warnings) warnings.push_back(w.text);
        EXPECT_EQ(warnings, std::vector<std::string>{"\u201c" + document.title +
                                                     "\u201d, page 2, left out: it couldn\u2019t be drawn."});
        EXPECT_EQ(pagesOf(dir / "out.pdf"), built->plan.pageCount());
    }
}

// Page trees of odd shapes, each holding three pages that show MARK-P1 to
// MARK-P3 in other readers, in that order. The pages inherit their font, media
// box and rotation from the root node (fitting off: a bundle page keeps the
// source page's shown size, here turned landscape). The document's count,
// the order of its pages, what each inherits (the tree that lists a page, not
// its own /Parent) and its warnings: pages were lost without a word, counted
// where a font or a node stood, drawn without their font, or every page was a
// placeholder once qpdf's own walk of the tree failed.
//
// The count is the root's /Count in every case, which is what pdfinfo and
// `qpdf --show-npages` answer. Where readers part, the pages are poppler's,
// except: a direct number, a null or a /Kids that is no array, where poppler
// stops and shows page 1 alone (the pages after it are read here, as qpdf's
// page walk reads them); and a font
// among the kids, which poppler shows as a blank page (losing MARK-P3 beyond
// /Count), as qpdf's page walk counts it (so does a number, a missing object
// or a stream among the kids; a loop, a null or a shared node make that walk
// fail). A node listed twice shows its pages twice, as poppler shows them;
// where the two listings pass down other resources, boxes or turns, each
// shows what its own listing passes down (the first listing's were once
// drawn in both places, without a word). A page deep down a chain of nodes
// is read as poppler reads it (at 256 nodes the file was once refused as no
// readable PDF).
TEST(HostileSources, OddPageTreesKeepTheirPages) {
    struct Tree {
        const char* name;
        std::string kids = "[3 0 R 4 0 R 5 0 R]";  // the root's /Kids
        std::string second;                        // page 2's own entries, when not the usual
        std::vector<std::string> more;            // objects 10 on
        std::vector<std::string> marks = {"MARK-P1", "MARK-P2", "MARK-P3"};  // empty: left out
        std::string rootExtra;
        int count = 3;  // the root's /Count
        std::vector<PageSize> sizes = {};  // of the pages shown, when not all the root's (turned: 842 x 595)
    };
    const std::string usual = "/Type /Page /Parent 2 0 R /Contents 7 0 R";
    // A chain of n nodes from the root down to page 2 (objects 10 on).
    const auto chain = [](int n) {
        std::vector<std::string> nodes;
        for (int k = 10; k < 10 + n; ++k)
            nodes.push_back("<< /Type /Pages /Parent " + std::to_string(k == 10 ? 2 : k - 1) + " 0 R /Kids [" +
                            std::to_string(k == 9 + n ? 4 : k + 1) + " 0 R] /Count 1 >>");
        return nodes;
    };
    const auto chainEnd = [](int n) { return "/Type /Page /Parent " + std::to_string(9 + n) + " 0 R /Contents 7 0 R"; };
    // Two nodes (objects 10 and 11) that list `kid` and pass down resources
    // in which /X draws MARK-A or MARK-B (objects 13 and 14); object 12 is
    // the content "/X Do".
    const auto twoNodes = [](const std::string& kid) {
        std::vector<std::string> objects;
        for (const char* form : {"13", "14"})
            objects.push_back("<< /Type /Pages /Parent 2 0 R /Kids [" + kid +
                              "] /Count 1 /Resources << /Font << /F1 9 0 R >> /XObject << /X " + form +
                              " 0 R >> >> >>");
        objects.push_back(fixtures::streamBody("", "/X Do"));
        for (const char* mark : {"MARK-A", "MARK-B"})
            objects.push_back(fixtures::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << "
                                                   "/Font << /F1 9 0 R >> >>",
                                                   std::string("BT /F1 24 Tf 72 500 Td (") + mark + ") Tj ET"));
        return objects;
    };
    std::vector<std::string> sharedNode = twoNodes("15 0 R");
    sharedNode.push_back("<< /Type /Pages /Parent 10 0 R /Kids [4 0 R] /Count 1 >>");
    // Members left out take their defaults (GCC 12 warns of them all the same).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
    const std::vector<Tree> trees = {
        {.name = "a tidy tree"},
        {.name = "page 2 typed as a node, without kids", .second = "/Type /Pages /Parent 2 0 R /Contents 7 0 R"},
        {.name = "page 2 typed as a page, with kids", .second = usual + " /Kids [5 0 R]"},
        {.name = "a number among the kids", .kids = "[3 0 R 42 4 0 R 5 0 R]"},
        {.name = "page 2 written into the kids",
         .kids = "[3 0 R << /Type /Page /Parent 2 0 R /Contents 7 0 R >> 5 0 R]",
         .second = "/Type /Font /Subtype /Type1 /BaseFont /Courier"},
        {.name = "page 2 listed twice",
         .kids = "[3 0 R 4 0 R 4 0 R 5 0 R]",
         .marks = {"MARK-P1", "MARK-P2", "MARK-P2", "MARK-P3"},
         .count = 4},
        {.name = "an object that is a number among the kids", .kids = "[3 0 R 10 0 R 4 0 R 5 0 R]", .more = {"42"}},
        {.name = "null among the kids", .kids = "[3 0 R null 4 0 R 5 0 R]"},
        {.name = "a missing object among the kids", .kids = "[3 0 R 99 0 R 4 0 R 5 0 R]"},
        {.name = "a font among the kids", .kids = "[3 0 R 4 0 R 9 0 R 5 0 R]"},
        {.name = "a font after the kids", .kids = "[3 0 R 4 0 R 5 0 R 9 0 R]"},
        {.name = "a content stream among the kids", .kids = "[3 0 R 6 0 R 4 0 R 5 0 R]"},
        {.name = "a node whose kids are one page, not an array",
         .kids = "[3 0 R 10 0 R 5 0 R]",
         .second = "/Type /Page /Parent 10 0 R /Contents 7 0 R",
         .more = {"<< /Type /Pages /Parent 2 0 R /Kids 4 0 R /Count 1 >>"}},
        {.name = "a node whose kids are a number",
         .kids = "[3 0 R 10 0 R 4 0 R 5 0 R]",
         .more = {"<< /Type /Pages /Parent 2 0 R /Kids 7 /Count 0 >>"}},
        {.name = "page 2's parent a node that doesn't list it",
         .second = "/Type /Page /Parent 10 0 R /Contents 7 0 R",
         .more = {"<< /Type /Pages /Kids [] /Count 0 /MediaBox [0 0 100 100] /Resources << >> >>"}},
        {.name = "page 2's parent a missing object", .second = "/Type /Page /Parent 99 0 R /Contents 7 0 R"},
        {.name = "page 2 its own parent", .second = "/Type /Page /Parent 4 0 R /Contents 7 0 R"},
        {.name = "a node listing the root",
         .kids = "[3 0 R 10 0 R 5 0 R]",
         .second = "/Type /Page /Parent 10 0 R /Contents 7 0 R",
         .more = {"<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 2 0 R] /Count 1 >>"}},
        {.name = "a node listing itself",
         .kids = "[3 0 R 10 0 R 5 0 R]",
         .second = "/Type /Page /Parent 10 0 R /Contents 7 0 R",
         .more = {"<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 10 0 R] /Count 1 >>"}},
        {.name = "a node listed twice",
         .kids = "[3 0 R 10 0 R 10 0 R 5 0 R]",
         .second = "/Type /Page /Parent 10 0 R /Contents 7 0 R",
         .more = {"<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"},
         .marks = {"MARK-P1", "MARK-P2", "MARK-P2", "MARK-P3"},
         .count = 4},
        {.name = "the root with a parent", .rootExtra = "/Parent 3 0 R"},
        {.name = "page 2 forty nodes deep", .kids = "[3 0 R 10 0 R 5 0 R]", .second = chainEnd(40), .more = chain(40)},
        {.name = "page 2 256 nodes deep", .kids = "[3 0 R 10 0 R 5 0 R]", .second = chainEnd(256), .more = chain(256)},
        {.name = "page 2 300 nodes deep", .kids = "[3 0 R 10 0 R 5 0 R]", .second = chainEnd(300), .more = chain(300)},
        {.name = "page 2 listed under two nodes that pass down other resources",
         .kids = "[3 0 R 10 0 R 11 0 R 5 0 R]",
         .second = "/Type /Page /Parent 10 0 R /Contents 12 0 R",
         .more = twoNodes("4 0 R"),
         .marks = {"MARK-P1", "MARK-A", "MARK-B", "MARK-P3"},
         .count = 4},
        {.name = "a node listed under two nodes that pass down other resources",
         .kids = "[3 0 R 10 0 R 11 0 R 5 0 R]",
         .second = "/Type /Page /Parent 15 0 R /Contents 12 0 R",
         .more = sharedNode,
         .marks = {"MARK-P1", "MARK-A", "MARK-B", "MARK-P3"},
         .count = 4},
        {.name = "page 2 listed under a node that passes down other boxes and no turn",
         .kids = "[3 0 R 4 0 R 10 0 R 5 0 R]",
         .more = {"<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 600] "
                  "/CropBox [0 0 300 550] /Rotate 0 >>"},
         .marks = {"MARK-P1", "MARK-P2", "MARK-P2", "MARK-P3"},
         .count = 4,
         .sizes = {{842, 595}, {842, 595}, {300, 550}, {842, 595}}},
        {.name = "page 2 that qpdf can't parse",
         .second = usual + " /Extra 99999999999999999999",
         .marks = {"MARK-P1", "", "MARK-P3"}},
    };
#pragma GCC diagnostic pop
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.name);
        const fs::path dir = scratch("page-trees");
        std::vector<std::string> bodies = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids " + tree.kids + " /Count " + std::to_string(tree.count) +
                " /MediaBox [0 0 595 842] /Rotate 90 /Resources << /Font << /F1 9 0 R >> >> " + tree.rootExtra + ">>"};
        for (int i = 0; i < 3; ++i)
            bodies.push_back("<< " +
                             (i == 1 && !tree.second.empty() ? tree.second
                                                             : "/Type /Page /Parent 2 0 R /Contents " +
                                                                   std::to_string(6 + i) + " 0 R") +
                             " >>");
        for (int i = 0; i < 3; ++i)
            bodies.push_back(fixtures::streamBody("", "BT /F1 24 Tf 72 500 Td (MARK-P" + std::to_string(i + 1) + ") Tj ET"));
        bodies.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        bodies.insert(bodies.end(), tree.more.begin(), tree.more.end());
        const auto bytes = std::make_shared<const std::string>(fixtures::rawPdf(bodies));

        // The count the document is planned with, as the application reads it.
        const api::SourceResult checked = api::checkPDF(bytes, "three.pdf");
        if (!checked) {
            ADD_FAILURE() << checked.error().message;
            continue;
        }
        const auto pages = static_cast<std::int64_t>(tree.marks.size());
        EXPECT_EQ(checked->pageCount, pages);

        api::BuildJob job = oneDocumentJob(bytes, checked->pageCount);
        job.project.options.normalize = false;
        const BundleDocument& document = job.project.sections.front().documents.front();
        const std::string out = (dir / "out.pdf").string();
        const api::BuildResult built = api::build(job, out, false);
        if (!built) {
            ADD_FAILURE() << built.error().message;
            continue;
        }

        std::vector<std::string> warnings, expected;
        for (const Warning& w : built->warnings) warnings.push_back(w.text);
        for (std::size_t k = 0; k < tree.marks.size(); ++k)
            if (tree.marks[k].empty())
                expected.push_back("\u201c" + document.title + "\u201d, page " + std::to_string(k + 1) +
                                   ", left out: it couldn\u2019t be drawn.");
        EXPECT_EQ(warnings, expected);

        // Each document page of the bundle shows its own mark and no other,
        // turned as its source page inherits.
        const std::vector<ReadPage> read = readPages(apitest::readAll(out));
        ASSERT_EQ(static_cast<std::int64_t>(read.size()), built->plan.pageCount());
        std::vector<std::string> shown;
        std::vector<PageSize> sizes;
        for (std::size_t i = 0; i < read.size(); ++i) {
            const PageKind& kind = built->plan.pages[i].kind;
            if (!kind.is(PageKind::Case::document)) continue;
            const std::string& text = read[i].text;
            std::string mark;
            if (auto at = text.find("MARK-"); at != std::string::npos) {
                mark = text.substr(at, text.find_first_of(" \n", at) - at);
                EXPECT_EQ(text.find("MARK-", at + 1), std::string::npos) << text;
                sizes.push_back({read[i].width, read[i].height});
            }
            shown.push_back(mark);
        }
        EXPECT_EQ(shown, tree.marks);
        std::vector<PageSize> expectedSizes = tree.sizes;
        if (expectedSizes.empty())
            for (const std::string& mark : tree.marks)
                if (!mark.empty()) expectedSizes.push_back({842, 595});
        EXPECT_EQ(sizes, expectedSizes);
    }
}

// Page trees beyond what is read, each holding its three pages in poppler: a
// chain of 5,000 nodes down to page 2, and shared nodes that list the next
// twice, forty times over (a page reached in 2^40 ways, as /Count says).
// Each is refused saying what is wrong with it, never that it is no
// readable PDF, and a build that meets it says why its pages are missing.
// The doubling tree is refused by the work it takes to read (it once took
// 2.7 s of reading before its refusal; the time is a benchmark's, not this
// test's).
TEST(HostileSources, PageTreesBeyondTheBoundsSayWhy) {
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const auto page = [](int parent, int contents) {
        return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Contents " + std::to_string(contents) +
               " 0 R >>";
    };
    const auto content = [](int n) {
        return fixtures::streamBody("", "BT /F1 24 Tf 72 500 Td (MARK-P" + std::to_string(n) + ") Tj ET");
    };
    const std::string root = " /MediaBox [0 0 595 842] /Resources << /Font << /F1 9 0 R >> >> >>";
    // Objects 10 on: the chain.
    std::vector<std::string> deep = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 10 0 R 5 0 R] /Count 3" + root,
                                     page(2, 6), page(10 + 4999, 7), page(2, 8), content(1), content(2), content(3),
                                     font};
    for (int k = 10; k < 10 + 5000; ++k)
        deep.push_back("<< /Type /Pages /Parent " + std::to_string(k == 10 ? 2 : k - 1) + " 0 R /Kids [" +
                       std::to_string(k == 9 + 5000 ? 4 : k + 1) + " 0 R] /Count 1 >>");
    // Objects 10 to 49: the doubling nodes, the last listing page 2 twice.
    std::vector<std::string> doubling = {"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [3 0 R 10 0 R 5 0 R] /Count 1099511627778" + root,
                                         page(2, 6), page(49, 7), page(2, 8), content(1), content(2), content(3),
                                         font};
    for (int k = 10; k < 50; ++k) {
        const std::string next = std::to_string(k == 49 ? 4 : k + 1) + " 0 R ";
        doubling.push_back("<< /Type /Pages /Parent " + std::to_string(k == 10 ? 2 : k - 1) + " 0 R /Kids [" + next +
                           next + "] /Count " + std::to_string(1ll << (50 - k)) + " >>");
    }
    struct Case {
        const char* name;
        std::vector<std::string> bodies;
        const char* reason;   // of the refusal
        const char* warning;  // of a build, after the title
    };
    const std::vector<Case> cases = {
        {"a chain of 5,000 nodes", deep, "its page tree is nested too deeply to read",
         " has a page tree nested too deeply to read"},
        {"shared nodes doubling forty times", doubling, "it lists its pages more times than can be read",
         " lists its pages more times than can be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = std::make_shared<const std::string>(fixtures::rawPdf(c.bodies));
        const api::SourceResult checked = api::checkPDF(bytes, "three.pdf");
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message, std::string("three.pdf (") + c.reason + ")");

        const fs::path dir = scratch("beyond");
        const api::BuildJob job = oneDocumentJob(bytes, 3);
        const std::string& title = job.project.sections.front().documents.front().title;
        const api::BuildResult built = api::build(job, (dir / "out.pdf").string(), false);
        ASSERT_TRUE(built.has_value()) << built.error().message;
        std::vector<std::string> warnings;
        for (const Warning& w : built->warnings) warnings.push_back(w.text);
        EXPECT_EQ(warnings, std::vector<std::string>{"\u201c" + title + "\u201d" + c.warning +
                                                     "; its pages are marked missing."});
    }
}

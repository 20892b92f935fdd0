// Sources of hostile shapes built through the facade, as the application
// builds them: each ends in a bundle (its bad pages left out with their
// warnings), never in a crash or in time out of proportion to the file.
#include <gtest/gtest.h>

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
        api::BuildJob job = api::jobOf(SampleBundles::courtBundle());
        job.project.sections.resize(1);
        job.project.sections.front().documents.resize(1);
        BundleDocument& document = job.project.sections.front().documents.front();
        document.pageCount = 1;
        job.sources[document.id] = std::make_shared<const std::string>(fixtures::rawPdf(bodies));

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

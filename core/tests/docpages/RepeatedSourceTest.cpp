// One file named by many documents: the runs of its documents share one
// reader, so what its pages use (fonts, forms, the pages' own forms) is
// copied into the bundle once, while every document still gets its own pages,
// labels and bookmarks.
#include <gtest/gtest.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plan/Planner.h"
#include "render/BundleRenderer.h"
#include "render/Prepare.h"
#include "samples/SampleBundles.h"
#include "tests/fixtures/PdfFixtures.h"
#include "tests/render/PdfInspect.h"

namespace plenwick {
namespace {

namespace fs = std::filesystem;
namespace BR = BundleRenderer;

constexpr int kResources = 40;

// Two pages with words of their own, each drawing the same kResources forms
// and a font: far more objects than the pages themselves.
std::string manyResourcesPdf() {
    fixtures::PdfBuilder b;
    auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string xobjects, draws;
    for (int k = 0; k < kResources; ++k) {
        auto form = b.addStream("0 0 1 rg " + std::to_string(10 * k) + " 10 8 8 re f",
                                "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>");
        xobjects += "/X" + std::to_string(k) + " " + fixtures::PdfBuilder::ref(form) + " ";
        draws += "/X" + std::to_string(k) + " Do ";
    }
    const std::string resources =
        "<< /Font << /F1 " + fixtures::PdfBuilder::ref(font) + " >> /XObject << " + xobjects + ">> >>";
    for (const char* words : {"first page words", "second page words"})
        b.addPage(draws + "BT /F1 24 Tf 72 600 Td (" + std::string(words) + ") Tj ET", resources);
    return b.write();
}

struct Built {
    std::string path;
    std::size_t objects = 0;
    int firstPageForms = 0;  // streams that hold the file's first page's content
    std::vector<std::string> texts;  // each page's, as poppler reads it
};

// The court sample's options with `documents` documents of the file: one
// shared copy of its bytes for all, or a copy of its own for each.
Built build(int documents, bool shared, int workers, const std::string& name) {
    const auto bytes = std::make_shared<const std::string>(manyResourcesPdf());
    BundleProject project = SampleBundles::courtBundle().project;
    project.options.keepDocumentBookmarks = true;
    project.options.tabs.stampFirstPage = true;
    BundleSection section;
    section.title = "One file";
    Sources sources;
    for (int k = 0; k < documents; ++k) {
        BundleDocument doc;
        doc.title = "Copy " + std::to_string(k + 1);
        doc.fileName = "file.pdf";
        doc.pageCount = 2;
        sources[doc.id] = shared ? bytes : std::make_shared<const std::string>(*bytes);
        section.documents.push_back(doc);
    }
    project.sections = {section};

    Built out;
    out.path = testing::testFolder("repeated-" + name) + "/bundle.pdf";
    BR::setPrepareWorkers(workers);
    const BR::RenderResult result = BR::render(project, Planner::solve(project), sources, out.path, false);
    BR::setPrepareWorkers(-1);
    EXPECT_EQ(result.pagesLeftOut, 0) << ::testing::PrintToString(warningTexts(result.warnings));
    QPDF written;
    written.processFile(out.path.c_str());
    out.objects = written.getObjectCount();
    for (QPDFObjectHandle object : written.getAllObjects()) {
        if (!object.isStream()) continue;
        auto data = object.getStreamData(qpdf_dl_generalized);
        const std::string content(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        if (content.find("(first page words)") != std::string::npos) ++out.firstPageForms;
    }
    auto doc = testing::openPoppler(out.path);
    EXPECT_TRUE(doc);
    if (doc)
        for (int p = 0; p < poppler_document_get_n_pages(doc.get()); ++p)
            out.texts.push_back(testing::pageText(doc.get(), p));
    return out;
}

// What each further document of one file adds to the bundle is its own
// pages, not another copy of what the file's pages use; the pages read the
// same as a bundle whose documents each have bytes of their own.
TEST(RepeatedSource, EachFurtherDocumentAddsItsPagesAndNotTheFilesResources) {
    const Built few = build(2, true, 0, "few");
    const Built many = build(12, true, 0, "many");
    const double perDocument = double(many.objects - few.objects) / 10;
    EXPECT_LT(perDocument, kResources / 2) << few.objects << " objects for 2 documents, " << many.objects << " for 12";

    EXPECT_EQ(many.firstPageForms, 1);

    const Built apart = build(12, false, 0, "apart");
    EXPECT_EQ(apart.firstPageForms, 12);
    EXPECT_GT(apart.objects, many.objects + 10 * kResources);
    EXPECT_EQ(many.texts, apart.texts);
    ASSERT_EQ(many.texts.size(), apart.texts.size());
    int words = 0;
    for (const std::string& text : many.texts)
        words += text.find("first page words") != std::string::npos || text.find("second page words") != std::string::npos;
    EXPECT_EQ(words, 24);
    EXPECT_EQ(testing::qpdfCheck(many.path).status, 0) << testing::qpdfCheck(many.path).output;

    for (int workers : {1, 7})
        EXPECT_TRUE(testing::readBytes(build(12, true, workers, "workers").path) == testing::readBytes(many.path))
            << workers << " workers";
}

// Which runs share a reader, from the plan alone: a source's runs share while
// it is held between them, within the bound, and always with the run just
// before; runs without bytes share nothing.
TEST(RepeatedSource, ReaderGroupsFollowThePlanWithinTheBound) {
    const std::string a = "a", b = "b", c = "c";
    auto spans = [](std::vector<std::pair<const std::string*, std::size_t>> list) {
        std::vector<BR::detail::RunSpan> out;
        for (auto [source, bytes] : list) {
            BR::detail::RunSpan span;
            span.source = source;
            span.bytes = bytes;
            out.push_back(span);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const std::string*, std::size_t>> runs;
        std::size_t held;
        std::vector<std::size_t> groups;
    };
    const std::vector<Case> cases = {
        {"each its own", {{&a, 10}, {&b, 10}, {&c, 10}}, 100, {0, 1, 2}},
        {"held across others", {{&a, 10}, {&b, 10}, {&a, 10}, {&c, 10}, {&a, 10}}, 100, {0, 1, 0, 2, 0}},
        {"too large to hold", {{&a, 200}, {&b, 10}, {&a, 200}}, 100, {0, 1, 2}},
        {"next to each other", {{&a, 200}, {&a, 200}, {&a, 200}, {&b, 10}, {&a, 200}}, 100, {0, 0, 0, 1, 2}},
        {"the bound taken by the first", {{&a, 60}, {&b, 60}, {&a, 60}, {&b, 60}}, 100, {0, 1, 0, 2}},
        {"let go after its last run", {{&a, 60}, {&a, 60}, {&b, 60}, {&c, 10}, {&b, 60}}, 100, {0, 0, 1, 2, 1}},
        {"no bytes", {{nullptr, 0}, {nullptr, 0}, {&a, 10}}, 100, {0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(BR::detail::readerGroups(spans(c.runs), c.held), c.groups) << c.name;
}

}  // namespace
}  // namespace plenwick

#include "render/BundleRenderer.h"

#include <gtest/gtest.h>

#include <functional>

#include "plan/Planner.h"
#include "render/Outline.h"
#include "tests/fixtures/PdfFixtures.h"
#include "tests/render/PdfInspect.h"

using namespace plenwick;
using namespace plenwick::testing;
namespace BR = plenwick::BundleRenderer;

namespace {

const std::string kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

BundleDocument document(std::string title, std::int64_t pages) {
    BundleDocument d;
    d.title = std::move(title);
    d.pageCount = pages;
    d.fileName = d.title + ".pdf";
    return d;
}

// Two pages; the first has words at the bottom centre, where the page label
// goes.
std::string deedPdf() {
    fixtures::PdfBuilder b;
    b.addPage("BT /F1 12 Tf 230 25 Td (WORDS UNDER THE PAGE LABEL) Tj ET", kHelvetica);
    b.addPage("BT /F1 12 Tf 72 700 Td (Second page) Tj ET", kHelvetica);
    return b.write();
}

// One page whose text is shown with a composite font that has no ToUnicode
// map: it cannot be searched or copied.
std::string scanPdf() {
    fixtures::PdfBuilder b;
    auto lost = b.add("<< /Type /Font /Subtype /Type0 /BaseFont /Lost /Encoding /Identity-H /DescendantFonts [<< "
                      "/Type /Font /Subtype /CIDFontType2 /BaseFont /Lost /CIDSystemInfo << /Registry (Adobe) "
                      "/Ordering (Identity) /Supplement 0 >> >>] >>");
    b.addPage("BT /F9 12 Tf 72 700 Td (ab) Tj ET", "<< /Font << /F9 " + b.ref(lost) + " >> >>");
    return b.write();
}

// The warnings of a whole render, in order: the plan's, then each document's
// as its reader is opened and after its last page, and the text-lost warning
// of the written file last. Rendering again gives the same list.
TEST(RenderWarnings, InPlanOrderAndRepeatable) {
    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    BundleDocument empty = document("Empty", 0);
    BundleDocument lease = document("Lease", 3);
    BundleDocument deed = document("Deed", 3);
    BundleDocument scan = document("Scan", 1);
    project.sections.front().documents = {empty, lease, deed, scan};

    Sources sources;  // none for the lease
    sources.emplace(deed.id, std::make_shared<const std::string>(deedPdf()));
    sources.emplace(scan.id, std::make_shared<const std::string>(scanPdf()));

    const BundlePlan plan = Planner::solve(project);
    ASSERT_EQ(plan.pageCount(), 7);
    const std::string folder = testFolder("../warnings/render-warnings");

    const std::vector<std::string> expected = {
        "\u201CEmpty\u201D has no pages and was left out.",
        "\u201CLease\u201D couldn\u2019t be read; its pages are marked missing.",
        "\u201CDeed\u201D now has 2 pages (the plan has 3). Rebuild to update it.",
        "\u201CDeed\u201D, page 1: the page label sits on words of the page and hides or overlaps them (hidden words "
        "can still be copied from the bundle). Turn on \u201CFit every page to the paper\u201D and \u201CLeave room "
        "for the page label\u201D, or move the label.",
        "Bundle page 7: some words look right but can\u2019t be searched or copied, because of the document\u2019s "
        "fonts.",
    };
    const BR::RenderResult first = BR::render(project, plan, sources, folder + "/a.pdf", false);
    EXPECT_EQ(warningTexts(first.warnings), expected);
    EXPECT_EQ(first.pagesLeftOut, 4);  // three missing lease pages, the deed's third page
    const BR::RenderResult second = BR::render(project, plan, sources, folder + "/b.pdf", false);
    EXPECT_EQ(second.warnings, first.warnings);

    // The same warnings as values: the document each concerns and its pages,
    // source and bundle (the deed starts at bundle page 4).
    using Kind = Warning::Kind;
    const std::vector<Warning> values = {
        {Kind::plan, std::nullopt, {}, {}, expected[0]},
        {Kind::refused, lease.id, {}, {}, expected[1]},
        {Kind::pageCount, deed.id, {}, {}, expected[2]},
        {Kind::labelOnWords, deed.id, {1}, {4}, expected[3]},
        {Kind::textLost, std::nullopt, {}, {7}, expected[4]},
    };
    EXPECT_EQ(first.warnings, values);
}

// A document with more bookmarks than a bundle keeps: the first are spliced
// in, and its warning says how many were left out; without its bookmarks
// kept, nothing is left out and nothing is said.
TEST(RenderWarnings, BookmarksBeyondTheCapAreCountedInAWarning) {
    fixtures::PdfBuilder b;
    b.addPage("BT /F1 12 Tf 72 700 Td (Long outline) Tj ET", kHelvetica);
    auto root = b.add("<< >>");
    std::vector<QPDFObjectHandle> items;
    for (std::size_t k = 0; k < BR::kMaxBookmarks + 10; ++k) items.push_back(b.add("<< /Title (B) >>"));
    root.replaceKey("/First", items.front());
    root.replaceKey("/Last", items.back());
    for (std::size_t k = 0; k + 1 < items.size(); ++k) items[k].replaceKey("/Next", items[k + 1]);
    b.catalog().replaceKey("/Outlines", root);

    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    BundleDocument manual = document("Manual", 1);
    project.sections.front().documents = {manual};
    Sources sources;
    sources.emplace(manual.id, std::make_shared<const std::string>(b.write()));
    const std::string folder = testFolder("../warnings/bookmarks-cut");
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        project.options.keepDocumentBookmarks = keep;
        const BR::RenderResult result = BR::render(project, Planner::solve(project), sources, folder + "/a.pdf", false);
        if (keep) {
            EXPECT_EQ(result.warnings,
                      (std::vector<Warning>{{Warning::Kind::bookmarks, manual.id, {}, {},
                                             "\u201CManual\u201D has more bookmarks than a bundle keeps: the first "
                                             "100000 are in the bundle, and 10 were left out."}}));
            std::function<std::size_t(const std::vector<OutlineNode>&)> own = [&](const auto& nodes) {
                std::size_t n = 0;
                for (const OutlineNode& node : nodes) n += (node.title == "B") + own(node.children);
                return n;
            };
            EXPECT_EQ(own(result.outline), BR::kMaxBookmarks);
        } else {
            EXPECT_TRUE(result.warnings.empty());
        }
    }
}

// A plan that stops before a document's last page (not one the planner
// makes) still reports what the pages it drew showed.
TEST(RenderWarnings, PlanEndingInsideADocument) {
    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    BundleDocument deed = document("Deed", 2);
    project.sections.front().documents = {deed};
    Sources sources;
    sources.emplace(deed.id, std::make_shared<const std::string>(deedPdf()));
    BundlePlan plan = Planner::solve(project);
    ASSERT_EQ(plan.pageCount(), 2);
    plan.pages.pop_back();

    const BR::RenderResult result =
        BR::render(project, plan, sources, testFolder("../warnings/short-plan") + "/a.pdf", false);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].text.rfind("\u201CDeed\u201D, page 1: the page label sits on words", 0), 0u);
}

// A plan that leaves one document early for the next gives the first
// document's warnings under its own title, before the next one's.
TEST(RenderWarnings, PlanLeavingADocumentEarly) {
    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    BundleDocument deed = document("Deed", 2);
    BundleDocument will = document("Will", 2);
    project.sections.front().documents = {deed, will};
    Sources sources;
    sources.emplace(deed.id, std::make_shared<const std::string>(deedPdf()));
    sources.emplace(will.id, std::make_shared<const std::string>(deedPdf()));
    BundlePlan plan = Planner::solve(project);
    ASSERT_EQ(plan.pageCount(), 4);
    plan.pages.erase(plan.pages.begin() + 1);  // the deed's second page

    const BR::RenderResult result =
        BR::render(project, plan, sources, testFolder("../warnings/early-switch") + "/a.pdf", false);
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_EQ(result.warnings[0].text.rfind("\u201CDeed\u201D, page 1: the page label sits on words", 0), 0u);
    EXPECT_EQ(result.warnings[1].text.rfind("\u201CWill\u201D, page 1: the page label sits on words", 0), 0u);
}

}  // namespace

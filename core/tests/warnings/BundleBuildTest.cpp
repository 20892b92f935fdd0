// Planning and rendering in one call, through the facade.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <filesystem>
#include <map>

#include "plan/Planner.h"
#include "samples/SampleBundles.h"
#include "tests/api/ApiTestFiles.h"
#include "tests/render/PdfInspect.h"

using namespace plenwick;
using namespace plenwick::testing;
namespace fs = std::filesystem;
using apitest::buildBundle;

namespace {

// Builds bundles into real files and compares three views of the outcome: what buildBundle
// returns, what Planner::solve works out on its own, and what qpdf finds on disk. A sample's bytes
// first pass through sourcesOf, which wraps them in the shared strings a build takes. After a
// build, readWritten turns the file back into a page count and OutlineNode trees, the same form
// the plan uses, so the two can be compared directly. The cancelled and refused builds are instead
// judged by their error kind and by a folder that is still empty.
Sources sourcesOf(const SampleBundles::Sample& sample) {
    Sources sources;
    for (const auto& [id, bytes] : sample.sources)
        sources.emplace(id, std::make_shared<const std::string>(bytes.begin(), bytes.end()));
    return sources;
}

// The written outline as qpdf reads it, pages counted from 0.
std::vector<OutlineNode> writtenOutline(const std::vector<QPDFOutlineObjectHelper>& items,
                                        const std::map<QPDFObjGen, std::int64_t>& pageIndex) {
    std::vector<OutlineNode> out;
    for (auto item : items) {
        // A bookmark points at a page object, not a number, so the object's id is looked up in the
        // map. A destination that is no page of the file gives -1, which shows up as a mismatch in
        // the comparison.
        auto page = pageIndex.find(item.getDestPage().getObjGen());
        out.push_back(OutlineNode{item.getTitle(), page == pageIndex.end() ? -1 : page->second,
                                  writtenOutline(item.getKids(), pageIndex)});
    }
    return out;
}

struct Written {
    std::int64_t pages = 0;
    std::vector<OutlineNode> outline;
    // Kept apart from the outline because an empty list cannot tell a missing /Outlines key from
    // one without entries.
    bool hasOutlines = false;
};

// Copies plain values out of the file, so the result stays valid after the QPDF object is gone.
Written readWritten(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    Written w;
    std::map<QPDFObjGen, std::int64_t> pageIndex;
    // The counter does two jobs: the pages get 0, 1, 2 and so on in file order, and its final
    // value is the page count.
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages())
        pageIndex.emplace(page.getObjectHandle().getObjGen(), w.pages++);
    QPDFOutlineDocumentHelper outlines(pdf);
    w.outline = writtenOutline(outlines.getTopLevelOutlines(), pageIndex);
    w.hasOutlines = pdf.getRoot().hasKey("/Outlines");
    return w;
}

// A plan entry holds only section and document positions, so the title is looked up in the project
// the plan was made from. The first match wins, and the reference points into the plan, which must
// outlive it. An unknown title throws, which fails the test.
const DocumentEntry& entryTitled(const SampleBundles::Sample& sample, const BundlePlan& plan,
                                 const std::string& title) {
    for (const DocumentEntry& e : plan.documents) {
        const auto& doc = sample.project.sections[static_cast<std::size_t>(e.section)]
                              .documents[static_cast<std::size_t>(e.document)];
        if (doc.title == title) return e;
    }
    throw std::logic_error("no document " + title);
}

// The court sample planned and rendered in one call: the plan is the
// planner's, every page is written, the file is sound, and the outline holds
// each long document's own bookmarks below its bookmark.
TEST(BundleBuild, SampleBundleEndToEnd) {
    const std::string folder = testFolder("../warnings/build");
    const std::string path = folder + "/court.pdf";
    const SampleBundles::Sample sample = SampleBundles::courtBundle();
    // The bookmark checks further down mean nothing unless the sample has this option on.
    ASSERT_TRUE(sample.project.options.keepDocumentBookmarks);
    const Sources sources = sourcesOf(sample);

    std::vector<double> reports;
    const api::BuildResult built = buildBundle(sample.project, sources, path, [&](double f) { reports.push_back(f); });
    ASSERT_TRUE(built) << built.error().message;
    const BuiltBundle& result = *built;

    const BundlePlan plan = Planner::solve(sample.project);
    EXPECT_EQ(result.plan.pages, plan.pages);
    EXPECT_EQ(result.plan.outline, plan.outline);
    // Stops here when no progress was reported, since front and back of an empty vector are
    // undefined.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), 0.0);
    EXPECT_EQ(reports.back(), 1.0);

    const CheckResult check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    const Written written = readWritten(path);
    EXPECT_EQ(written.pages, plan.pageCount());
    // Compared with the result's outline rather than the plan's, because the documents' own
    // bookmarks have been added to it.
    EXPECT_EQ(written.outline, result.outline);

    // An eight-page statement carries the sample's four bookmarks, moved to
    // where its pages stand; a two-page letter carries none.
    const DocumentEntry& statement = entryTitled(sample, plan, "Witness Statement of Jessamy Pendrick");
    const DocumentEntry& letter = entryTitled(sample, plan, "Letter from Defendant in Reply");
    // Indexes the documents' bookmarks, one level below the top nodes, by the page they point to.
    std::map<std::int64_t, std::vector<OutlineNode>> childrenAt;
    for (const OutlineNode& top : result.outline)
        for (const OutlineNode& doc : top.children) childrenAt[doc.page] = doc.children;
    const std::int64_t f = statement.firstPage;
    // The statement's own bookmarks on its pages 0 to 3 move by its first page: were f 12, "Part
    // 3" would point to 14.
    EXPECT_EQ(childrenAt[f], (std::vector<OutlineNode>{{"Start", f, {}},
                                                       {"Part 2", f + 1, {}},
                                                       {"Part 3", f + 2, {}},
                                                       {"Part 4", f + 3, {}}}));
    // Checked first because operator[] on the next line would create an empty entry for a missing
    // page and let the test pass.
    ASSERT_TRUE(childrenAt.count(letter.firstPage));
    EXPECT_TRUE(childrenAt[letter.firstPage].empty());

    // Rendering again gives the same warnings in the same order and the
    // same outline.
    const api::BuildResult again = buildBundle(sample.project, sources, folder + "/again.pdf");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->warnings, result.warnings);
    EXPECT_EQ(again->outline, result.outline);
}

// Without the documents' own bookmarks the written outline is the plan's,
// node for node; a bundle whose plan has no outline writes none.
TEST(BundleBuild, OutlineWithoutDocumentBookmarks) {
    const std::string folder = testFolder("../warnings/plain-outline");
    SampleBundles::Sample sample = SampleBundles::courtBundle();
    sample.project.options.keepDocumentBookmarks = false;
    const Sources sources = sourcesOf(sample);
    const api::BuildResult result = buildBundle(sample.project, sources, folder + "/a.pdf");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outline, result->plan.outline);
    EXPECT_EQ(readWritten(folder + "/a.pdf").outline, result->plan.outline);

    // A project without cover, index or documents leaves the plan nothing to bookmark.
    BundleProject empty;
    empty.cover.include = false;
    empty.options.includeIndex = false;
    const api::BuildResult none = buildBundle(empty, {}, folder + "/b.pdf");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->outline.empty());
    EXPECT_FALSE(readWritten(folder + "/b.pdf").hasOutlines);
}

// The stop is requested before the call, so the build starts with a token already stopped and the
// outcome does not hang on timing. No file may be left behind, not even a partial one.
TEST(BundleBuild, CancelledBeforeAnyPage) {
    const std::string folder = testFolder("../warnings/cancel");
    const SampleBundles::Sample sample = SampleBundles::closingBinder();
    std::stop_source stopped;
    stopped.request_stop();
    // The empty braces stand for the progress callback, which comes before the token.
    const api::BuildResult result = buildBundle(sample.project, sourcesOf(sample), folder + "/x.pdf", {}, stopped.get_token());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, api::Failure::Kind::cancelled);
    EXPECT_TRUE(fs::is_empty(folder));
}

// What the planner refuses is refused before any file is touched.
TEST(BundleBuild, PlanningRefusalPassesThrough) {
    const std::string folder = testFolder("../warnings/refused");
    BundleProject project;
    BundleDocument huge;
    huge.title = "Huge";
    // One page over the planner's limit, the smallest count that is too large.
    huge.pageCount = Planner::maxPages + 1;
    // A new project already has a section, so front() is valid here.
    project.sections.front().documents = {huge};
    // No sources are supplied, yet the error must be the planner's refusal.
    const api::BuildResult result = buildBundle(project, {}, folder + "/x.pdf");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, api::Failure::Kind::refused);
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace

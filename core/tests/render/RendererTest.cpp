/*
 * Renders small made-up bundles to PDF files and reads them back with qpdf, poppler and pdftotext.
 * Most tests take the same path: build a project, let Planner::solve lay it out, render project
 * and plan into a freshly emptied folder, then compare the written file with the plan. Expected
 * pages, links and bookmarks come largely from the plan, so a layout change alone seldom breaks
 * them. The project must not change between solving and rendering, because a plan that no longer
 * fits is refused; tests that edit a project solve it again. Failure cases also check what is left
 * in the folder afterwards.
 */
#include "render/BundleRenderer.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "PdfInspect.h"
#include "plan/Planner.h"

using namespace plenwick;
using namespace plenwick::testing;
namespace fs = std::filesystem;
namespace BR = plenwick::BundleRenderer;

namespace {

// The page count is only a claim: no file stands behind the document, so a render without sources
// marks that many pages missing. The file name is built from d.title because the title parameter
// has been moved from by then.
BundleDocument doc(std::string title, std::int64_t pages, std::string date = {}) {
    BundleDocument d;
    d.title = std::move(title);
    d.pageCount = pages;
    d.date = std::move(date);
    d.fileName = d.title + ".pdf";
    return d;
}

// Passing false for the divider leaves the section sheet out, which lets a test count document
// pages alone: one document of 25 pages then gives a plan of exactly 25.
BundleSection section(std::string title, std::vector<BundleDocument> docs, bool divider = true) {
    BundleSection s;
    s.title = std::move(title);
    s.divider = divider;
    s.documents = std::move(docs);
    return s;
}

// A hearing bundle with every page kind: cover, index, dividers, tab
// sheets, document pages and blank pages for two-sided printing.
BundleProject hearingBundle() {
    // The documents add up to 2 + 1 + 3 = 6 pages, the number the first test expects as left out
    // when there are no sources.
    BundleProject p;
    p.cover = {true, "Hearing Bundle", "In the matter of Smith", "Claim No. 123\nCounty Court", "A. Clerk",
               "1 May 2025"};
    p.sections = {section("Pleadings", {doc("Claim Form", 2, "1 Jan 2025"), doc("Defence", 1, "2 Feb 2025")}),
                  section("Evidence", {doc("Witness Statement", 3)})};
    p.options.tabs.tabSheets = true;
    // The blanks around the word are deliberate: the tab sheet is expected to read "TAB", so the
    // word has to be trimmed as well as put in capitals.
    p.options.tabs.word = " Tab ";
    p.options.doubleSided = true;
    return p;
}

// Lists whatever is in the folder, so a leftover temporary file shows up as an extra name. A
// directory is read in no fixed order, hence the sort before lists are compared.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> out;
    for (auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives the index from 0 of the first page of that kind, or -1 when the plan has none. Callers
// cast the result to an unsigned index, so a kind that might be absent has to be asserted first.
std::int64_t firstPageOf(const BundlePlan& plan, PageKind::Case tag) {
    for (std::size_t i = 0; i < plan.pages.size(); ++i)
        if (plan.pages[i].kind.is(tag)) return static_cast<std::int64_t>(i);
    return -1;
}

// The outline as (title, page from 0) pairs, depth first.
void flatten(const std::vector<QPDFOutlineObjectHelper>& items, std::map<QPDFObjGen, int>& pageIndex,
             std::vector<std::pair<std::string, int>>& out) {
    for (auto item : items) {
        // A bookmark names its page by object, so the map turns the object's id into a page
        // number. It must already hold all pages of the file: operator[] gives 0 for an unknown
        // id, which would pass for a bookmark to the first page.
        out.emplace_back(item.getTitle(), pageIndex[item.getDestPage().getObjGen()]);
        flatten(item.getKids(), pageIndex, out);
    }
}
// Walks the plan's own outline in the same order as the overload above, parent before children, so
// that the two lists can be compared with a plain ==. Nesting depth is not part of the comparison.
void flatten(const std::vector<OutlineNode>& nodes, std::vector<std::pair<std::string, int>>& out) {
    for (const auto& node : nodes) {
        out.emplace_back(node.title, static_cast<int>(node.page));
        flatten(node.children, out);
    }
}

}  // namespace

// Renders once, then checks the one file from several sides: qpdf for the objects as written,
// poppler for what a reader makes of them. The page map filled early on is needed again for the
// bookmarks near the end.
TEST(Renderer, BundleHasEveryPageDestinationLinkAndBookmark) {
    std::string folder = testFolder("render-bundle");
    std::string path = folder + "/bundle.pdf";
    BundleProject project = hearingBundle();
    BundlePlan plan = Planner::solve(project);
    // Added by hand so that there is certainly a planning warning to carry over; the result must
    // list it ahead of the warnings the render itself adds.
    plan.warnings.push_back({Warning::Kind::plan, std::nullopt, {}, {}, "a planning warning"});
    // These guards make sure the plan really holds blank pages and tab sheets, since their texts
    // are looked up by index further down.
    ASSERT_GT(plan.blanksAdded, 0);
    ASSERT_GE(firstPageOf(plan, PageKind::Case::tab), 0);

    // Without sources every document is unreadable: one warning each, and
    // its pages are marked missing.
    auto result = BR::render(project, plan, {}, path, false);
    std::vector<std::string> warnings = warningTexts(plan.warnings);
    for (const char* title : {"Claim Form", "Defence", "Witness Statement"})
        warnings.push_back("\u201C" + std::string(title) + "\u201D couldn\u2019t be read; its pages are marked missing.");
    // The whole lists are compared, so order and number count too: first the plan's warnings, then
    // one for each document in bundle order, not one for each missing page.
    EXPECT_EQ(warningTexts(result.warnings), warnings);
    EXPECT_EQ(result.outline, plan.outline);
    EXPECT_EQ(result.pagesLeftOut, 6);
    EXPECT_GE(result.seconds, 0);
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;

    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(static_cast<std::int64_t>(pages.size()), plan.pageCount());
    std::map<QPDFObjGen, int> pageIndex;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Records which object is which page, for flatten() to resolve the bookmarks with.
        pageIndex[pages[i].getObjectHandle().getObjGen()] = static_cast<int>(i);
        EXPECT_EQ(numbers(pages[i].getObjectHandle().getKey("/MediaBox")), (std::vector<double>{0, 0, 612, 792}));
    }

    auto info = pdf.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Hearing Bundle");
    EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Plenwick");
    EXPECT_EQ(info.getKey("/Author").getUTF8Value(), "A. Clerk");
    EXPECT_FALSE(pdf.getRoot().hasKey("/PageLabels"));

    // Every page's destination at its top-left corner, as a reader resolves it.
    auto reader = openPoppler(path);
    ASSERT_TRUE(reader);
    for (std::int64_t i = 0; i < plan.pageCount(); ++i) {
        auto dest = findDest(reader.get(), BR::destination(i));
        ASSERT_TRUE(dest.found) << i;
        // Poppler counts pages from 1 and the plan from 0. The top is 792 because PDF coordinates
        // run upwards from the bottom edge.
        EXPECT_EQ(dest.page, i + 1);
        EXPECT_DOUBLE_EQ(dest.left, 0);
        EXPECT_DOUBLE_EQ(dest.top, 792);
    }

    // Index links: one per line with a row, over the line's frame, to the
    // row's target; nothing on any other page.
    std::int64_t linksSeen = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto annots = pages[i].getObjectHandle().getKey("/Annots");
        if (!plan.indexPages.contains(static_cast<std::int64_t>(i))) {
            EXPECT_FALSE(annots.isArray()) << i;
            continue;
        }
        // Turns a page of the bundle into a page of the index layout: if the index began at bundle
        // page 2, page 3 would be index page 1.
        const IndexPage& indexPage = plan.index.pages.at(i - plan.indexPages.lowerBound);
        int a = 0;
        for (const IndexLine& line : indexPage.lines) {
            // Lines without a row have nowhere to lead and get no link. The counter a therefore
            // moves only with lines that have one, and the links must come in the order of the
            // lines.
            if (!line.row) continue;
            ASSERT_LT(a, annots.getArrayNItems());
            auto link = annots.getArrayItem(a++);
            const Rect& f = line.frame;
            auto rect = numbers(link.getKey("/Rect"));
            ASSERT_EQ(rect.size(), 4u);
            // An annotation's rectangle holds two corners, not a corner and a size, so width and
            // height are added to the origin. The small tolerance allows for coordinates having
            // been written as decimal text.
            EXPECT_NEAR(rect[0], f.x, 1e-4);
            EXPECT_NEAR(rect[1], f.y, 1e-4);
            EXPECT_NEAR(rect[2], f.x + f.width, 1e-4);
            EXPECT_NEAR(rect[3], f.y + f.height, 1e-4);
            EXPECT_EQ(numbers(link.getKey("/Border")), (std::vector<double>{0, 0, 0}));
            EXPECT_EQ(link.getKey("/Dest").getStringValue(), BR::destination(plan.rows.at(*line.row).target));
            ++linksSeen;
        }
        // Catches links beyond those the lines ask for; the loop above would notice only missing
        // ones.
        EXPECT_EQ(a, annots.isArray() ? annots.getArrayNItems() : 0);
    }
    // Counted over all index pages, this ties the links to the plan's rows: a row that the layout
    // left off its lines would get no link and make the sum too small.
    EXPECT_EQ(linksSeen, static_cast<std::int64_t>(plan.rows.size()));
    {
        // A reader sees them as links to named destinations.
        PopplerPg indexPage(poppler_document_get_page(reader.get(), static_cast<int>(plan.indexPages.lowerBound)));
        GList* mapping = poppler_page_get_link_mapping(indexPage.get());
        std::vector<std::string> names;
        for (GList* item = mapping; item; item = item->next) {
            auto* link = static_cast<PopplerLinkMapping*>(item->data);
            ASSERT_EQ(link->action->type, POPPLER_ACTION_GOTO_DEST);
            ASSERT_EQ(link->action->goto_dest.dest->type, POPPLER_DEST_NAMED);
            names.push_back(link->action->goto_dest.dest->named_dest);
        }
        poppler_page_free_link_mapping(mapping);
        // Both lists are sorted so that poppler's order does not matter. Duplicates stay in, so
        // two rows with the same target still need two links.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        for (const IndexRow& row : plan.rows) expected.push_back(BR::destination(row.target));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }

    // The outline is the plan's, page for page.
    std::vector<std::pair<std::string, int>> written, planned;
    flatten(QPDFOutlineDocumentHelper(pdf).getTopLevelOutlines(), pageIndex, written);
    flatten(plan.outline, planned);
    // Without this, two empty outlines would count as equal and the comparison below would prove
    // nothing.
    EXPECT_FALSE(planned.empty());
    EXPECT_EQ(written, planned);

    // The texts of the pages of our own.
    auto textOf = [&](std::int64_t i) { return pageText(reader.get(), static_cast<int>(i)); };
    EXPECT_EQ(textOf(0), "Claim No. 123\nCounty Court\nHearing Bundle\nIn the matter of Smith\nPrepared by A. Clerk\n"
                         "1 May 2025");
    std::int64_t divider = firstPageOf(plan, PageKind::Case::divider);
    // (Text extraction gives the three spaces after a tab label as one.)
    EXPECT_EQ(textOf(divider).substr(0, textOf(divider).rfind('\n')), "SECTION 1\nPleadings\n1 Claim Form\n2 Defence");
    std::int64_t tab = firstPageOf(plan, PageKind::Case::tab);
    EXPECT_EQ(textOf(tab).substr(0, textOf(tab).rfind('\n')), "TAB\n1\nClaim Form");
    std::int64_t blank = firstPageOf(plan, PageKind::Case::blank);
    // Here only the first line is compared, which again keeps a label that follows out of it.
    EXPECT_EQ(textOf(blank).substr(0, textOf(blank).find('\n')), "This page is intentionally left blank.");
    // Labels are drawn text on every numbered page.
    for (std::int64_t i = 0; i < plan.pageCount(); ++i) {
        const auto& label = plan.pages[static_cast<std::size_t>(i)].label;
        if (label) {
            EXPECT_NE(textOf(i).find(*label), std::string::npos) << i;
        }
    }
    std::int64_t first = plan.documents.at(0).firstPage;
    EXPECT_NE(textOf(first).find("Page 1 of \u201CClaim Form\u201D is missing."), std::string::npos);

    // The same project and plan give the same bytes.
    BR::render(project, plan, {}, folder + "/again.pdf", false);
    EXPECT_EQ(qpdfCheck(folder + "/again.pdf").status, 0);
    EXPECT_EQ(readBytes(path), readBytes(folder + "/again.pdf"));
}

// Cover, index and divider are all switched off, so the plan is nothing but the 25 document pages
// and the progress fractions can be worked out by hand.
TEST(Renderer, ProgressAndCancellation) {
    std::string folder = testFolder("render-progress");
    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    project.sections = {section("", {doc("Long", 25)}, false)};
    BundlePlan plan = Planner::solve(project);
    ASSERT_EQ(plan.pageCount(), 25);

    std::vector<double> reports;
    BR::render(project, plan, {}, folder + "/p.pdf", false, [&](double f) { reports.push_back(f); });
    // Progress comes at every tenth page and at the end: page 0 gives 0/25 = 0, page 10 gives
    // 10/25 = 0.4, page 20 gives 20/25 = 0.8, and the finished file gives 1.
    EXPECT_EQ(reports, (std::vector<double>{0, 0.4, 0.8, 1.0}));
    EXPECT_EQ(qpdfCheck(folder + "/p.pdf").status, 0);

    // Cancelled at once, or after page 0 is drawn (seen before page 8): the
    // old file stays and nothing else is left in the folder.
    std::string path = folder + "/old.pdf";
    { std::ofstream(path) << "old"; }
    for (const bool atOnce : {true, false}) {
        std::stop_source stop;
        if (atOnce) stop.request_stop();
        // The list still holds the reports of the full run, or of the round before, and would
        // spoil the comparison below.
        reports.clear();
        try {
            BR::render(
                project, plan, {}, path, false,
                [&](double f) {
                    reports.push_back(f);
                    // Asking for the stop from inside the first report makes the moment of
                    // cancelling exact, with no timing involved. No second report may follow,
                    // hence the single 0 expected below.
                    stop.request_stop();
                },
                stop.get_token());
            FAIL() << "not cancelled";
        } catch (const BR::RenderError& e) {
            EXPECT_EQ(e, BR::RenderError::cancelled());
            EXPECT_EQ(e.errorDescription(), "Cancelled.");
        }
        EXPECT_EQ(reports, atOnce ? std::vector<double>{} : std::vector<double>{0});
        EXPECT_EQ(readBytes(path), "old");
        // p.pdf is the finished file of the first render in this test. Anything else next to
        // old.pdf would be a half-written file left behind by the cancelled build.
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"old.pdf", "p.pdf"}));
    }
}

TEST(Renderer, EmptyPlanGivesAFileWithoutPages) {
    std::string folder = testFolder("render-empty");
    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    BundlePlan plan = Planner::solve(project);
    ASSERT_EQ(plan.pageCount(), 0);
    plan.warnings = {{Warning::Kind::plan, std::nullopt, {}, {}, "w1"}, {Warning::Kind::plan, std::nullopt, {}, {}, "w2"}};
    std::vector<double> reports;
    auto result = BR::render(project, plan, {}, folder + "/e.pdf", false, [&](double f) { reports.push_back(f); });
    // With no pages there is no report of 0 and no fraction to divide out, only the final 1.
    EXPECT_EQ(reports, std::vector<double>{1.0});
    EXPECT_EQ(result.warnings, plan.warnings);
    auto check = qpdfCheck(folder + "/e.pdf");
    EXPECT_EQ(check.status, 0) << check.output;
    QPDF pdf;
    pdf.processFile((folder + "/e.pdf").c_str());
    EXPECT_EQ(QPDFPageDocumentHelper(pdf).getAllPages().size(), 0u);
    EXPECT_FALSE(pdf.getRoot().hasKey("/Outlines"));
}

// Empty as everywhere else: a Prepared by text that shows nothing (blanks,
// hidden characters, VT and FF) gives no author.
TEST(Renderer, AuthorIsThePreparedByTextWhenNotEmpty) {
    std::string folder = testFolder("render-author");
    struct Case {
        std::string preparedBy;
        bool hasAuthor;
    };
    // The third text is a zero-width space and a vertical tab: neither empty nor made of ordinary
    // blanks, yet nothing of it would show on the page.
    for (const Case& c : {Case{"", false}, Case{"  ", false}, Case{"\u200b\v", false}, Case{"Jane Roe", true}}) {
        BundleProject project;
        // A blank title stands for none, so the file's title falls back to "Bundle", checked below
        // in each round.
        project.cover.title = "  ";
        project.cover.preparedBy = c.preparedBy;
        BundlePlan plan = Planner::solve(project);
        BR::render(project, plan, {}, folder + "/a.pdf", false);
        EXPECT_EQ(qpdfCheck(folder + "/a.pdf").status, 0);
        QPDF pdf;
        pdf.processFile((folder + "/a.pdf").c_str());
        auto info = pdf.getTrailer().getKey("/Info");
        EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Bundle");
        EXPECT_EQ(info.hasKey("/Author"), c.hasAuthor) << "'" << c.preparedBy << "'";
        if (c.hasAuthor) {
            EXPECT_EQ(info.getKey("/Author").getUTF8Value(), c.preparedBy);
        }
    }
}

// Covers the texts on the renderer's own sheets in the awkward cases: untitled sections, a section
// without documents, more documents than a divider lists, and a tab word of blanks.
TEST(Renderer, TabSheetsBlankPagesAndDividerNumbers) {
    std::string folder = testFolder("render-own-pages");
    std::vector<BundleDocument> twenty;
    for (int i = 1; i <= 20; ++i) twenty.push_back(doc("Letter " + std::to_string(i), 1));
    BundleProject project;
    project.cover.include = false;
    project.options.includeIndex = false;
    project.options.tabs.tabSheets = true;
    project.options.tabs.word = "   ";
    project.options.doubleSided = true;
    project.options.blankPageText = false;
    // Without labels a page's text is only what the sheet itself says, so whole texts can be
    // compared with no last line to cut off.
    project.options.labels.format = LabelFormat::none;
    project.sections = {section("", {doc("Untitled first", 1)}), section("Alpha", twenty),
                        section(" \t", {doc("Odd", 1)}), section("Beta", {})};
    BundlePlan plan = Planner::solve(project);
    std::string path = folder + "/own.pdf";
    BR::render(project, plan, {}, path, false);
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    auto reader = openPoppler(path);

    std::vector<std::string> dividers, tabs, blanks;
    for (std::int64_t i = 0; i < plan.pageCount(); ++i) {
        std::string text = pageText(reader.get(), static_cast<int>(i));
        switch (plan.pages[static_cast<std::size_t>(i)].kind.tag) {
        case PageKind::Case::divider: dividers.push_back(text); break;
        case PageKind::Case::tab: tabs.push_back(text); break;
        case PageKind::Case::blank: blanks.push_back(text); break;
        default: break;
        }
    }
    // One for each section, including "Beta", which has no documents and whose divider therefore
    // shows only its heading.
    ASSERT_EQ(dividers.size(), 4u);
    // (Text extraction gives the three spaces after a tab label as one.)
    EXPECT_EQ(dividers[0], "SECTION 1\nSection 1\n1 Untitled first");
    std::string alpha = "SECTION 1\nAlpha";
    // The divider lists 18 of the 20 letters and drops the rest. Tab numbers run on through the
    // bundle: "Untitled first" has 1, so "Letter 1" is 2 and "Letter 18" is 19.
    for (int i = 1; i <= 18; ++i) alpha += "\n" + std::to_string(i + 1) + " Letter " + std::to_string(i);
    EXPECT_EQ(dividers[1], alpha);
    // 22 follows from 1 + 20 documents before it. Untitled sections do not move the section number
    // on: "Alpha" is still 1 after the first of them, and "Beta" is 2 after this one.
    EXPECT_EQ(dividers[2], "SECTION 1\nSection 1\n22 Odd");  // a title of white space is untitled
    EXPECT_EQ(dividers[3], "SECTION 2\nBeta");
    // One tab sheet for each document: 1 + 20 + 1 + 0.
    ASSERT_EQ(tabs.size(), 22u);
    EXPECT_EQ(tabs[0], "1\nUntitled first");  // a tab word of spaces is not drawn
    EXPECT_FALSE(blanks.empty());
    for (const auto& text : blanks) EXPECT_EQ(text, "");
}

// A document page at its own size gets its destination at its own top edge;
// an index page that the layout has no page for is empty but for its label,
// with its destination and no links.
TEST(Renderer, DestinationsOnPagesOfTheirOwnSizeAndOnEmptyIndexPages) {
    std::string folder = testFolder("render-own-size");
    // Builds a one-page PDF of 300 x 400 points in memory, so that the bundle gets a real source
    // whose page size differs from the paper's.
    QPDF source;
    source.emptyPDF();
    auto page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 300 400] /Resources << >> >>");
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&source, "0 g 10 10 50 50 re f\n"));
    QPDFPageDocumentHelper(source).addPage(QPDFPageObjectHelper(source.makeIndirectObject(page)), false);
    QPDFWriter writer(source);
    writer.setOutputMemory();
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    // The source is handed to the renderer as shared bytes, so the writer's buffer is copied into
    // a string of its own.
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(buffer->getBuffer()),
                                                     buffer->getSize());

    BundleProject project;
    project.cover.include = false;
    project.sections = {section("", {doc("Small", 1)}, false)};
    BundlePlan plan = Planner::solve(project);
    std::int64_t index = firstPageOf(plan, PageKind::Case::index);
    std::int64_t document = firstPageOf(plan, PageKind::Case::document);
    ASSERT_GE(index, 0);
    ASSERT_GE(document, 0);
    ASSERT_TRUE(plan.pages[static_cast<std::size_t>(index)].label);
    // Done after solving: the plan still counts an index page and gives it a label, but the layout
    // has nothing to draw there. The renderer has to cope with the gap instead of reading past the
    // end.
    plan.index.pages.clear();

    std::string path = folder + "/s.pdf";
    // Sources are keyed by document id. As this one can be read, none of its pages is left out,
    // unlike in the renders with an empty map.
    auto result = BR::render(project, plan, {{project.sections[0].documents[0].id, bytes}}, path, false);
    EXPECT_EQ(result.pagesLeftOut, 0);
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;
    auto reader = openPoppler(path);
    ASSERT_TRUE(reader);
    auto ownDest = findDest(reader.get(), BR::destination(document));
    ASSERT_TRUE(ownDest.found);
    EXPECT_EQ(ownDest.page, document + 1);
    EXPECT_DOUBLE_EQ(ownDest.left, 0);
    // The page's own height, not the paper's 792: a destination at 792 would lie above the top
    // edge of this page.
    EXPECT_DOUBLE_EQ(ownDest.top, 400);
    auto indexDest = findDest(reader.get(), BR::destination(index));
    ASSERT_TRUE(indexDest.found);
    EXPECT_EQ(indexDest.page, index + 1);
    EXPECT_DOUBLE_EQ(indexDest.top, 792);
    std::string text = pageText(reader.get(), static_cast<int>(index));
    EXPECT_EQ(text.substr(0, text.find('\n')), *plan.pages[static_cast<std::size_t>(index)].label);

    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(static_cast<std::int64_t>(pages.size()), plan.pageCount());
    EXPECT_EQ(numbers(pages[static_cast<std::size_t>(document)].getObjectHandle().getKey("/MediaBox")),
              (std::vector<double>{0, 0, 300, 400}));
    EXPECT_FALSE(pages[static_cast<std::size_t>(index)].getObjectHandle().hasKey("/Annots"));
}

TEST(Renderer, RefusesWhatItCannotWrite) {
    std::string folder = testFolder("render-refuse");
    BundleProject project = hearingBundle();
    BundlePlan plan = Planner::solve(project);
    try {
        BR::render(project, plan, {}, folder + "/no/such/folder/b.pdf", false);
        FAIL();
    } catch (const BR::RenderError& e) {
        // noContext() is given no file name, yet it equals an error whose text names b.pdf, so the
        // comparison does not rest on the message. The message is checked separately.
        EXPECT_EQ(e, BR::RenderError::noContext());
        EXPECT_STREQ(e.what(), "\u201cb.pdf\u201d can\u2019t be written (no such file or directory).");
        EXPECT_EQ(e.reason(), e.what());
    }
    EXPECT_THROW(BR::renderIndex(project, plan, folder + "/no/i.pdf"), BR::RenderError);

    // A plan of another project is refused before any file is made.
    BundleProject other = project;
    // The plan was solved with two sections and now meets a project with one.
    other.sections.pop_back();
    EXPECT_THROW(BR::render(other, plan, {}, folder + "/x.pdf", false), std::invalid_argument);
    BundleProject shorter = project;
    // Here the documents are the same and only a page count differs, 1 instead of the planned 3.
    shorter.sections[1].documents[0].pageCount = 1;
    EXPECT_THROW(BR::render(shorter, plan, {}, folder + "/x.pdf", false), std::invalid_argument);
    // Two documents with one id: sources are found by id, so one document's
    // pages would be printed in place of the other's.
    BundleProject twins = project;
    twins.sections[1].documents[0].id = twins.sections[0].documents[0].id;
    // The plan is solved from the twins themselves, so it fits the project and the shared id is
    // the only thing left to refuse.
    EXPECT_THROW(BR::render(twins, Planner::solve(twins), {}, folder + "/x.pdf", false), std::invalid_argument);
    // Covers all the refusals above at once: not even a temporary file may remain.
    EXPECT_TRUE(folderEntries(folder).empty());
}

// The disk fills up while the bundle is written: the build fails and the
// bundle already there stays as it was, with nothing left beside it. Shown on
// a small tmpfs (when this process may mount one) and with a file-size limit.
TEST(Renderer, AFullDiskNeverReplacesTheBundle) {
    BundleProject project = hearingBundle();
    for (int i = 0; i < 40; ++i) project.sections[1].documents.push_back(doc("Exhibit " + std::to_string(i), 2));
    const BundlePlan plan = Planner::solve(project);
    const std::string scratch = testFolder("render-full-disk");
    BR::render(project, plan, {}, scratch + "/whole.pdf", false);
    const auto size = fs::file_size(scratch + "/whole.pdf");
    // Over 96 KiB, the bundle cannot fit the 64 KiB tmpfs, and half its size is still over 48 KiB,
    // ample room for the 8000 bytes of the old bundle. Failures below then come from the new file
    // and not from setting up the old one.
    ASSERT_GT(size, 96u * 1024);
    const std::string old(8000, 'o');

    auto expectOldBundleKept = [&](const std::string& folder) {
        const std::string target = folder + "/bundle.pdf";
        // The stream is a temporary and closes at the end of the statement, so the old bytes are
        // in the file before the build starts.
        std::ofstream(target, std::ios::binary) << old;
        try {
            BR::render(project, plan, {}, target, false);
            // ADD_FAILURE does not return, so the checks on the old file and on the folder still
            // run.
            ADD_FAILURE() << "the build reported success";
        } catch (const BR::RenderError& e) {
            EXPECT_EQ(e, BR::RenderError::noContext());
        }
        EXPECT_EQ(readBytes(target), old);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"bundle.pdf"});
    };

    {  // a file-size limit: writes past it fail with EFBIG
        const std::string folder = testFolder("render-full-disk/limit");
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error the renderer can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays, so the process may raise the soft
        // limit again afterwards without special rights; otherwise later tests would be unable to
        // write large files.
        small.rlim_cur = size / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        expectOldBundleKept(folder);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }

    const std::string mountPoint = testFolder("render-full-disk/tmpfs");
    // Mounting usually needs privileges. The skip comes after the file-size case, so that one has
    // run in any event.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    expectOldBundleKept(mountPoint);
    ::umount(mountPoint.c_str());
}

// Titles in any script print and can be copied: the cover, the index,
// dividers and tab sheets show every one (no boxes), and no warning says a
// character can’t be printed.
TEST(Renderer, EveryScriptPrints) {
    const std::vector<std::string> titles = {
        "Договор аренды",  // Russian
        "Σύμβαση μίσθωσης",  // Greek
        "عقد الإيجار",  // Arabic
        "חוזה שכירות",  // Hebrew
        "किराया समझौता",  // Hindi
        "สัญญาเช่า",  // Thai
        "임대 계약서",  // Korean
        "租赁合同",  // Chinese
        "賃貸借契約書 けいやく",  // Japanese
    };
    BundleProject project;
    // The cover takes titles 7, 8, 0, 2 and 6, the same indices that are looked up in the cover's
    // text below. Keep the two lists in step.
    project.cover = {true, titles[7], titles[8], titles[0], titles[2], titles[6]};
    project.options.tabs.tabSheets = true;
    project.sections.clear();
    // Each section holds a document with the next title, wrapping round at the end: section 0
    // holds title 1 and section 8 holds title 0. A divider's heading and its document thus never
    // share a text.
    for (std::size_t i = 0; i < titles.size(); ++i)
        project.sections.push_back(section(titles[i], {doc(titles[(i + 1) % titles.size()], 1)}));
    const BundlePlan plan = Planner::solve(project);
    const std::string path = testFolder("render-scripts") + "/scripts.pdf";
    const BR::RenderResult result = BR::render(project, plan, {}, path, false);
    // Other warnings are expected, since the documents have no sources; only those about
    // characters that cannot be printed count here.
    for (const std::string& w : warningTexts(result.warnings)) EXPECT_EQ(w.find("can\u2019t be printed"), std::string::npos) << w;

    auto reader = openPoppler(path);
    ASSERT_TRUE(reader);
    // Every page kind shows its texts whole: the cover, the index, each
    // divider and each tab sheet. Text read back is compared without white
    // space and bidirectional marks, and right-to-left text may come back in
    // the order it is shown.
    // (pdftotext: poppler-glib's page text leaves out lines of pages that
    // mix right-to-left scripts.)
    auto text = [&](std::int64_t page) {
        // pdftotext counts pages from 1. The same number as first and last page limits the output
        // to that page. If the tool cannot be run the text is empty, and the title checks fail
        // rather than pass unnoticed.
        const std::string n = std::to_string(page + 1);
        const std::string command = "pdftotext -enc UTF-8 -f " + n + " -l " + n + " '" + path + "' - 2>/dev/null";
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
            ::pclose(pipe);
        }
        return out;
    };
    auto found = [](const std::string& page, const std::string& title) {
        auto strip = [](const std::string& t) {
            std::u32string out;
            glong n = 0;
            // The length goes in as bytes and comes back in n as characters. The result belongs to
            // the caller, so it is copied before being freed.
            gunichar* chars = g_utf8_to_ucs4_fast(t.c_str(), static_cast<glong>(t.size()), &n);
            std::u32string all(chars, chars + n);
            g_free(chars);
            for (char32_t c : all)
                if (!g_unichar_isspace(c) && g_unichar_type(c) != G_UNICODE_FORMAT)
                    out += c;
            return out;
        };
        const std::u32string p = strip(page), t = strip(title);
        if (p.find(t) != std::u32string::npos) return true;
        // Right-to-left text comes back in an order of poppler's own: every
        // letter must be there.
        if (!std::any_of(t.begin(), t.end(), [](char32_t c) { return c >= 0x0590 && c <= 0x08FF; })) return false;
        // Each letter found is taken out of the copy, so a letter that occurs twice in the title
        // must occur twice on the page. Titles outside the range tested above, such as Greek or
        // Thai, never get here and need their letters in order.
        std::u32string rest = p;
        for (char32_t c : t) {
            auto at = rest.find(c);
            if (at == std::u32string::npos) return false;
            rest.erase(at, 1);
        }
        return true;
    };
    const std::string cover = text(0);
    for (std::size_t k : {7, 8, 0, 2, 6}) EXPECT_TRUE(found(cover, titles[k])) << titles[k] << " / " << cover;
    // The text of all index pages is joined, because a title may stand on any of them.
    std::string index;
    for (std::int64_t p = 0; p < plan.pageCount(); ++p)
        if (plan.pages[static_cast<std::size_t>(p)].kind.tag == PageKind::Case::index) index += text(p);
    for (const std::string& t : titles) EXPECT_TRUE(found(index, t)) << t << " / " << index;
    std::size_t dividers = 0, tabs = 0;
    for (std::int64_t p = 0; p < plan.pageCount(); ++p) {
        const PageKind& k = plan.pages[static_cast<std::size_t>(p)].kind;
        if (k.tag == PageKind::Case::divider) {
            ++dividers;
            EXPECT_TRUE(found(text(p), titles[static_cast<std::size_t>(k.sectionIndex)])) << titles[static_cast<std::size_t>(k.sectionIndex)] << " / " << text(p);
        } else if (k.tag == PageKind::Case::tab) {
            ++tabs;
            // The same shift by one as when the sections were built: the tab sheet carries the
            // document's title, not the section's.
            const std::string& title = titles[(static_cast<std::size_t>(k.sectionIndex) + 1) % titles.size()];
            EXPECT_TRUE(found(text(p), title)) << title << " / " << text(p);
        }
    }
    // Shows that the loop really met a divider and a tab sheet for each title; with none in the
    // plan its checks would pass without testing anything.
    EXPECT_EQ(dividers, titles.size());
    EXPECT_EQ(tabs, titles.size());

    // A character no installed font has (an Egyptian hieroglyph) is named in
    // a warning, once, rather than printed as a box without a word.
    project.sections[0].documents[0].title = "Stela \U00013000 photo";
    project.sections[1].title = "Stela \U00013000 photo";
    // Solved again because the titles have changed. The same text is now both a document's title
    // and a section's, yet the warning must come exactly once.
    const BR::RenderResult boxed = BR::render(project, Planner::solve(project), {}, path, false);
    const std::vector<std::string> texts = warningTexts(boxed.warnings);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Some characters of \u201CStela \U00013000 photo\u201D can\u2019t be printed."),
              1)
        << ::testing::PrintToString(texts);
}

TEST(IndexOnly, OnlyTheIndexPagesAtTheLayoutSize) {
    std::string folder = testFolder("render-index-only");
    BundleProject project = hearingBundle();
    // Legal paper is 8.5 x 14 inches, 612 x 1008 points, so the page size checked below cannot be
    // mistaken for the Letter size of the other tests.
    project.options.paper = Paper::legal;
    project.options.indexTitle = "INDEX";
    for (int i = 0; i < 60; ++i) project.sections[1].documents.push_back(doc("Exhibit " + std::to_string(i), 1));
    BundlePlan plan = Planner::solve(project);
    // The extra exhibits are there to push the index onto a second page, so that the loop over the
    // pages covers more than the first.
    ASSERT_GE(plan.index.pages.size(), 2u);
    std::string path = folder + "/index.pdf";
    BR::renderIndex(project, plan, path);
    auto check = qpdfCheck(path);
    EXPECT_EQ(check.status, 0) << check.output;

    QPDF pdf;
    pdf.processFile(path.c_str());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    ASSERT_EQ(pages.size(), plan.index.pages.size());
    for (auto& page : pages) {
        EXPECT_EQ(numbers(page.getObjectHandle().getKey("/MediaBox")), (std::vector<double>{0, 0, 612, 1008}));
        // The linked pages are not part of this file, so there are no links, and below no named
        // destinations or bookmarks either.
        EXPECT_FALSE(page.getObjectHandle().hasKey("/Annots"));
    }
    EXPECT_FALSE(pdf.getRoot().hasKey("/Names"));
    EXPECT_FALSE(pdf.getRoot().hasKey("/Outlines"));
    auto info = pdf.getTrailer().getKey("/Info");
    EXPECT_EQ(info.getKey("/Title").getUTF8Value(), "Hearing Bundle \u2013 INDEX");
    // The project does name a preparer, but the index on its own carries no author, unlike the
    // full bundle.
    EXPECT_FALSE(info.hasKey("/Author"));
    auto reader = openPoppler(path);
    std::string text = pageText(reader.get(), 0);
    EXPECT_EQ(text.substr(0, text.find('\n')), "INDEX");
    EXPECT_NE(text.find("Claim Form"), std::string::npos);

    // A heading that shows nothing is "INDEX" on the page, and so in the
    // document's title.
    project.options.indexTitle = "\u200b\u202e";
    // The heading is a zero-width space and a direction override, both invisible. The plan is
    // solved afresh because the heading has changed.
    BR::renderIndex(project, Planner::solve(project), folder + "/hidden.pdf");
    QPDF hidden;
    hidden.processFile((folder + "/hidden.pdf").c_str());
    EXPECT_EQ(hidden.getTrailer().getKey("/Info").getKey("/Title").getUTF8Value(), "Hearing Bundle \u2013 INDEX");
    project.options.indexTitle = "INDEX";

    // No index: a file without pages.
    project.options.includeIndex = false;
    BundlePlan none = Planner::solve(project);
    BR::renderIndex(project, none, folder + "/none.pdf");
    EXPECT_EQ(qpdfCheck(folder + "/none.pdf").status, 0);
    QPDF empty;
    empty.processFile((folder + "/none.pdf").c_str());
    EXPECT_EQ(QPDFPageDocumentHelper(empty).getAllPages().size(), 0u);
}

TEST(IndexPages, LeaderDotsStartInFixedColumns) {
    struct Case {
        double end, first;
    };
    // Each start is a multiple of 4, so the dots of different lines stand in the same columns
    // whatever the length of the text before them. Some room is kept: from 302 the dots start at
    // 312, as 308 would be only 6 away, while from 296.5 the 7.5 to 304 is enough. Multiples of 4
    // are exact in a double, so equality can be asked for.
    for (const Case& c : {Case{300.2, 308}, Case{302, 312}, Case{298, 308}, Case{296.5, 304}, Case{0, 8}})
        EXPECT_DOUBLE_EQ(BR::firstLeaderDot(c.end), c.first) << c.end;
}

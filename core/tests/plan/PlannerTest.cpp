/*
 * Checks how a project becomes a list of pages with kinds, numbers and labels, along with the
 * index rows and the bookmark outline. Planner::plan does one pass with a given number of reserved
 * index pages; Planner::solve repeats it with an index layout until the layout fits the pages
 * reserved. Plans are plain values, so a test that changes an option has to plan again to see the
 * effect. Page positions in a plan count from 0, while page numbers follow the label options, so
 * the two usually differ.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "PlanFixtures.h"
#include "plan/Planner.h"

using namespace plenwick;
using namespace plenwick::testing;
using Case = PageKind::Case;

namespace {

// Cover, index, one section with a divider and one 3-page document behind a tab sheet.
BundleProject dividerAndTabSheet(bool doubleSided) {
    BundleProject p = project({section("Pleadings", {doc("Claim", 3)}, true)});
    p.options.tabs.tabSheets = true;
    p.options.doubleSided = doubleSided;
    return p;
}

// A page without a number stays in the list as an empty optional, so positions match the plan's
// pages.
std::vector<std::optional<std::int64_t>> numbers(const BundlePlan& plan) {
    std::vector<std::optional<std::int64_t>> out;
    for (const auto& p : plan.pages) out.push_back(p.number);
    return out;
}

}  // namespace

// Positions count from 0, so right-hand sides are the even ones. Cover, index, divider, tab sheet
// and document start at 0, 2, 4, 6 and 8, with one blank before each start but the first. No blank
// follows the last document page, although it falls on the right-hand position 10.
TEST(Planner, PageOrderTwoSidedPutsEveryStartOnARightHandSide) {
    BundleProject p = dividerAndTabSheet(true);
    BundlePlan plan = Planner::plan(p, 1);
    expectInvariants(p, plan);
    EXPECT_EQ(tags(plan), (std::vector<Case>{Case::cover, Case::blank, Case::index, Case::blank, Case::divider,
                                             Case::blank, Case::tab, Case::blank, Case::document, Case::document,
                                             Case::document}));
    EXPECT_EQ(plan.blanksAdded, 4);
    // The upper bound is excluded, so this is the single page at position 2.
    EXPECT_EQ(plan.indexPages, (PageRange{2, 3}));
    ASSERT_EQ(plan.sections.size(), 1u);
    // A section starts at its divider, ahead of the tab sheet and the document.
    EXPECT_EQ(plan.sections[0].firstPage, 4);
    EXPECT_EQ(plan.sections[0].dividerPage, 4);
    EXPECT_EQ(plan.sections[0].lastPage, 10);
    ASSERT_EQ(plan.documents.size(), 1u);
    EXPECT_EQ(plan.documents[0].firstPage, 8);
    EXPECT_EQ(plan.documents[0].lastPage, 10);
    EXPECT_EQ(plan.documents[0].tabPage, 6);
    EXPECT_EQ(plan.pages[8].kind, PageKind::document(0, 0, 0));
    EXPECT_EQ(plan.pages[10].kind, PageKind::document(0, 0, 2));
    EXPECT_EQ(plan.pages[1].label, "Page 2 of 11") << "blanks are numbered and labelled like other pages";
}

TEST(Planner, NumberingFromTheCoverOrAfterTheIndex) {
    // Each row gives the page order and the number the document should start with. In the first
    // the document is at position 4 and gets number 5. In the second numbering starts at position
    // 2, so the same position gets 3. In the third there is no index, numbering starts right after
    // the cover, and position 3 gets 3.
    struct Row {
        NumberFrom from;
        bool includeIndex;
        std::vector<Case> order;
        std::int64_t firstNumbered;  // plan page with the first number
        std::int64_t docFirst, docLast;
        std::string reference;
    };
    const std::vector<Row> rows = {
        {NumberFrom::firstPage, true, {Case::cover, Case::index, Case::divider, Case::tab, Case::document, Case::document, Case::document}, 0, 5, 7, "5\u20137"},
        {NumberFrom::afterIndex, true, {Case::cover, Case::index, Case::divider, Case::tab, Case::document, Case::document, Case::document}, 2, 3, 5, "3\u20135"},
        {NumberFrom::afterIndex, false, {Case::cover, Case::divider, Case::tab, Case::document, Case::document, Case::document}, 1, 3, 5, "3\u20135"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(rawValue(r.from)) + (r.includeIndex ? " with index" : " without index"));
        BundleProject p = dividerAndTabSheet(false);
        p.options.labels.numberFrom = r.from;
        p.options.includeIndex = r.includeIndex;
        // One index page is passed even in the row with the index off; the option decides, and no
        // index page is planned.
        BundlePlan plan = Planner::plan(p, 1);
        expectInvariants(p, plan);
        EXPECT_EQ(tags(plan), r.order);
        EXPECT_EQ(plan.blanksAdded, 0);
        for (std::int64_t i = 0; i < r.firstNumbered; ++i) {
            EXPECT_FALSE(plan.pages[i].number) << "page " << i;
            EXPECT_FALSE(plan.pages[i].label) << "page " << i;
        }
        EXPECT_EQ(plan.pages[r.firstNumbered].number, 1);
        EXPECT_EQ(plan.documents[0].firstNumber, r.docFirst);
        EXPECT_EQ(plan.documents[0].lastNumber, r.docLast);
        EXPECT_EQ(plan.documents[0].reference, r.reference);
        // The document is last in the bundle, so its last number is also the total. Pages before
        // the numbering don't count towards it.
        EXPECT_EQ(plan.total, r.docLast);
    }
}

TEST(Planner, CoverIsNumberedButLabelledOnlyWhenStamped) {
    BundleProject p = project({section("", {doc("A", 2)})});
    BundlePlan plan = Planner::plan(p, 1);
    // The cover takes number 1 even without a label, so the index page after it reads 2. Cover,
    // index and two document pages make 4.
    EXPECT_EQ(plan.pages[0].number, 1);
    EXPECT_FALSE(plan.pages[0].label);
    EXPECT_EQ(plan.pages[1].label, "Page 2 of 4");
    p.options.labels.stampCover = true;
    plan = Planner::plan(p, 1);
    EXPECT_EQ(plan.pages[0].label, "Page 1 of 4");
    // Stamping the cover is still on here, so this also shows that the format overrides it: no
    // page gets a label.
    p.options.labels.format = LabelFormat::none;
    plan = Planner::plan(p, 1);
    expectInvariants(p, plan);
    EXPECT_EQ(plan.documents[0].reference, "3\u20134") << "the index shows numbers without printed labels";
}

TEST(Planner, StartNumberShiftsEveryNumber) {
    BundleProject p = project({section("", {doc("A", 2)})}, false, false);
    // A negative start is allowed, and numbering runs through zero. The minus sign in "P-1"
    // belongs to the number and isn't a separator after the prefix.
    p.options.labels.start = -1;
    p.options.labels.format = LabelFormat::number;
    p.options.labels.prefix = "P";
    BundlePlan plan = Planner::plan(p, 0);
    expectInvariants(p, plan);
    EXPECT_EQ(numbers(plan), (std::vector<std::optional<std::int64_t>>{-1, 0}));
    EXPECT_EQ(plan.pages[0].label, "P-1");
    EXPECT_EQ(plan.total, 0);
    // In this format the reference shows bare numbers, without the prefix that the printed label
    // has.
    EXPECT_EQ(plan.documents[0].reference, "-1\u20130");
}

TEST(Planner, DocumentWithoutPagesIsLeftOutWithAWarning) {
    // Zero and negative page counts are treated alike. The two documents lie between good ones, so
    // the tabs and indices after them are put to the test.
    BundleProject p = project({section("Evidence", {doc("Lease", 2), doc("Deed", 0), doc("Plan", -4), doc("Map", 1)})});
    BundlePlan plan = Planner::plan(p, 1);
    expectInvariants(p, plan);
    EXPECT_EQ(warningTexts(plan.warnings), (std::vector<std::string>{"\u201CDeed\u201D has no pages and was left out.",
                                                       "\u201CPlan\u201D has no pages and was left out."}));
    ASSERT_EQ(plan.documents.size(), 2u);
    EXPECT_EQ(plan.documents[0].tab, "1");
    // Tabs are handed out to planned documents only, so Map gets 2. Its document index stays 3,
    // its place in the project, because callers look it up there.
    EXPECT_EQ(plan.documents[1].tab, "2");
    EXPECT_EQ(plan.documents[1].document, 3);
    EXPECT_EQ(plan.rows.size(), 3u);  // heading and two documents
}

// A divider is a page of its own, so it keeps a section in the plan, the index and the outline
// even when its documents all drop out. Without one the section has no page to point to and
// disappears.
TEST(Planner, SectionWithoutPlannedDocumentsShowsOnlyWithADivider) {
    for (bool divider : {false, true}) {
        SCOPED_TRACE(divider ? "with divider" : "without divider");
        BundleProject p = project({section("Empty", {doc("Deed", 0)}, divider), section("Full", {doc("Lease", 2)})});
        BundlePlan plan = Planner::plan(p, 1);
        expectInvariants(p, plan);
        const std::size_t kept = divider ? 2 : 1;
        ASSERT_EQ(plan.sections.size(), kept);
        const std::size_t headings = std::count_if(plan.rows.begin(), plan.rows.end(),
                                                   [](const IndexRow& r) { return r.kind == IndexRow::Kind::heading; });
        EXPECT_EQ(headings, kept);
        EXPECT_EQ(plan.outline.size(), 2 + kept);  // cover, index, sections
        if (divider) {
            const SectionEntry& s = plan.sections[0];
            EXPECT_EQ(s.title, "Empty");
            // Cover and index take positions 0 and 1, so the divider is at 2 and carries number 3.
            // As the section's only page it is both first and last.
            EXPECT_EQ(s.dividerPage, 2);
            EXPECT_EQ(s.firstPage, 2);
            EXPECT_EQ(s.lastPage, 2);
            EXPECT_EQ(s.reference, "3");
            // A heading row has no tab and no date. Its reference is the printed number 3, while
            // its target is the position 2.
            EXPECT_EQ(plan.rows[0], (IndexRow{IndexRow::Kind::heading, "", "Empty", "", "3", 2}));
            EXPECT_EQ(plan.outline[2], (OutlineNode{"Empty", 2, {}}));
        } else {
            // The entry keeps the section's index in the project, so the first planned section is
            // number 1 there.
            EXPECT_EQ(plan.sections[0].section, 1);
        }
    }
}

TEST(Planner, RowsAndOutline) {
    // A title of spaces counts as no title: the section gets no heading row, and its document
    // moves up to the top level of the outline.
    BundleProject p = project({section("  ", {doc("Statement", 2, "1 May")}),
                               section("Exhibits", {doc("Lease", 1), doc("Plans", 3)})});
    // The bookmark takes this title without its outer spaces and in title case, with a small "of".
    p.options.indexTitle = "  TABLE OF CONTENTS ";
    p.options.tabs.startAt = 3;
    BundlePlan plan = Planner::plan(p, 1);
    expectInvariants(p, plan);
    // Cover and index take positions 0 and 1, so Statement is at 2 and 3 with numbers 3 and 4. The
    // heading's reference spans its whole section, from Lease on 5 to the end of Plans on 8.
    const std::vector<IndexRow> rows = {
        {IndexRow::Kind::document, "3", "Statement", "1 May", "3\u20134", 2},
        {IndexRow::Kind::heading, "", "Exhibits", "", "5\u20138", 4},
        {IndexRow::Kind::document, "4", "Lease", "", "5", 4},
        {IndexRow::Kind::document, "5", "Plans", "", "6\u20138", 5},
    };
    EXPECT_EQ(plan.rows, rows);
    const std::vector<OutlineNode> outline = {
        {"Cover", 0, {}},
        {"Table of Contents", 1, {}},
        {"Tab 3: Statement", 2, {}},  // untitled section: top level
        {"Exhibits", 4, {{"Tab 4: Lease", 4, {}}, {"Tab 5: Plans", 5, {}}}},
    };
    EXPECT_EQ(plan.outline, outline);

    // A blank word leaves just the tab, and in letters the third tab is C. An index title that is
    // only a tab character falls back to "Index".
    p.options.tabs.word = " ";
    p.options.tabs.style = TabStyle::letters;
    p.options.indexTitle = "\t";
    plan = Planner::plan(p, 1);
    EXPECT_EQ(plan.outline[1].title, "Index");
    EXPECT_EQ(plan.outline[2].title, "C: Statement");
    // The bookmarks then show document titles alone, while the documents keep their tabs.
    p.options.tabs.inBookmarks = false;
    plan = Planner::plan(p, 1);
    EXPECT_EQ(plan.outline[3].children[1].title, "Plans");
}

// A title, heading or tab word that shows nothing (hidden characters, blanks,
// VT and FF alone) is empty: no heading row, no section bookmark, "Index" for
// the index's bookmark, and a document's bookmark reads its tab alone rather
// than an empty entry or "Tab 3: " with nothing after it.
TEST(Planner, TextsThatShowNothingAreEmpty) {
    for (const char* nothing : {"\u200b", "\u202e", "\u2066\u2069", "\ufeff", "\u2060", "\v", "\f", "\v\f",
                                " \u200b\t", ""}) {
        // Printing the string escapes its hidden characters; shown raw, most of these traces would
        // look the same.
        SCOPED_TRACE(::testing::PrintToString(std::string(nothing)));
        BundleProject p = project({section(nothing, {doc(nothing, 2)}), section("Exhibits", {doc("Lease", 1)})});
        p.options.indexTitle = nothing;
        p.options.tabs.startAt = 3;
        BundlePlan plan = Planner::plan(p, 1);
        // The row keeps the document's title as it was typed. Only the outline puts something in
        // its place, since a bookmark needs visible text.
        const std::vector<IndexRow> rows = {
            {IndexRow::Kind::document, "3", nothing, "", "3\u20134", 2},
            {IndexRow::Kind::heading, "", "Exhibits", "", "5", 4},
            {IndexRow::Kind::document, "4", "Lease", "", "5", 4},
        };
        EXPECT_EQ(plan.rows, rows);
        std::vector<OutlineNode> outline = {
            {"Cover", 0, {}},
            {"Index", 1, {}},
            {"Tab 3", 2, {}},
            {"Exhibits", 4, {{"Tab 4: Lease", 4, {}}}},
        };
        EXPECT_EQ(plan.outline, outline);

        // With tabs out of the bookmarks and no tab word, an untitled document would have an empty
        // bookmark, so its bare tab "3" is used after all. Lease has a title and loses its tab as
        // usual.
        p.options.tabs.inBookmarks = false;
        p.options.tabs.word = nothing;
        plan = Planner::plan(p, 1);
        outline[2].title = "3";
        outline[3].children[0].title = "Lease";
        EXPECT_EQ(plan.outline, outline);
    }
    // A line feed is a character: a title of one is kept, as typed.
    BundleProject p = project({section("\n", {doc("\n", 1)})});
    const BundlePlan plan = Planner::plan(p, 1);
    // Cover, index and the section, with the document as the section's child. Had the line feed
    // counted as empty, the document would be at the top level instead.
    ASSERT_EQ(plan.outline.size(), 3u);
    EXPECT_EQ(plan.outline[2].title, "\n");
    EXPECT_EQ(plan.outline[2].children.at(0).title, "Tab 1: \n");
}

TEST(Planner, TabSheetsMakeTheSectionStartAtTheFirstTab) {
    BundleProject p = project({section("Exhibits", {doc("Lease", 1), doc("Plans", 2)})}, false, false);
    p.options.tabs.tabSheets = true;
    BundlePlan plan = Planner::plan(p, 0);
    expectInvariants(p, plan);
    EXPECT_EQ(tags(plan), (std::vector<Case>{Case::tab, Case::document, Case::tab, Case::document, Case::document}));
    // Without a divider the section opens with its first tab sheet, and the heading row points
    // there.
    EXPECT_EQ(plan.sections[0].firstPage, 0);
    EXPECT_EQ(plan.documents[1].tabPage, 2);
    EXPECT_EQ(plan.documents[1].firstPage, 3);
    EXPECT_EQ(plan.rows[0].target, 0);
    // A document's row leads to its own first page at 3, not to its tab sheet at 2.
    EXPECT_EQ(plan.rows[2].target, 3);
}

TEST(Planner, BatesAndPageOfReferences) {
    // Cover and index on: 11 filler pages put the one-page document on page number 12.
    BundleProject p = project({section("", {doc("Filler", 9), doc("Letter", 1)})});
    p.options.labels.format = LabelFormat::bates;
    p.options.labels.prefix = "PROD";
    p.options.labels.digits = 6;
    BundlePlan plan = Planner::plan(p, 1);
    expectInvariants(p, plan);
    EXPECT_EQ(plan.documents[1].firstNumber, 12);
    EXPECT_EQ(plan.documents[1].reference, "PROD000012");
    // In this format both ends of a range carry the prefix and the padding to six digits. Filler's
    // 9 pages follow cover and index, so they run from 3 to 11.
    EXPECT_EQ(plan.documents[0].reference, "PROD000003\u2013PROD000011");
    EXPECT_EQ(plan.pages[11].label, "PROD000012");
    p.options.labels.format = LabelFormat::pageOf;
    plan = Planner::plan(p, 1);
    // Here the label and the reference part ways: the page prints the total, but the index shows
    // the bare number.
    EXPECT_EQ(plan.documents[1].reference, "12");
    EXPECT_EQ(plan.pages[11].label, "Page 12 of 12");
}

TEST(Planner, EmptyProjectGivesAnEmptyPlan) {
    BundleProject p = project({section("Nothing", {})}, false, false);
    // No layout is passed, and with the index off none is needed.
    BundlePlan plan = Planner::solve(p);
    expectInvariants(p, plan);
    EXPECT_EQ(plan.pageCount(), 0);
    EXPECT_TRUE(plan.documents.empty());
    EXPECT_TRUE(plan.sections.empty());
    EXPECT_TRUE(plan.rows.empty());
    EXPECT_TRUE(plan.outline.empty());
    EXPECT_TRUE(plan.indexPages.empty());
    EXPECT_FALSE(plan.coverPage);
    EXPECT_EQ(plan.total, 0);
    // With nothing to lay out the index keeps its default value, which still has a page size of
    // 612 by 792.
    EXPECT_EQ(plan.index, IndexLayout{});
    EXPECT_EQ(plan.index.pageSize, (Size{612, 792}));
}

TEST(Planner, ValuesCompareByEveryField) {
    // Kind and number are the same here, so only the label can tell the two apart.
    EXPECT_NE((PlannedPage{PageKind::blank(), 3, "3"}), (PlannedPage{PageKind::blank(), 3, "Page 3 of 9"}));
    EXPECT_NE(PageKind::tab(0, 1), PageKind::tab(1, 0));
    // Unequal values may share a hash in general. This pair catches a hash that ignores the order
    // of the indices, such as a plain XOR of them.
    EXPECT_NE(std::hash<PageKind>{}(PageKind::tab(0, 1)), std::hash<PageKind>{}(PageKind::tab(1, 0)));
    EXPECT_NE(PageKind::index(0), PageKind::cover());
    EXPECT_EQ(PageKind::document(1, 2, 3), PageKind::document(1, 2, 3));
}

// The settle loop with a layout that needs a given number of pages for each
// number of index pages it is planned with.
TEST(Planner, SettleLoopKeepsTheReservedIndexPages) {
    BundleProject p = project({section("", {doc("A", 1)})});
    std::vector<std::int64_t> asked;
    // Records the number of index pages each call was planned with. Planned with 1 it needs 3;
    // planned with anything else it needs 2, so the need shrinks once more room is given.
    auto layout = [&](const BundlePlan& plan) {
        asked.push_back(plan.indexPages.count());
        IndexLayout l;
        const std::int64_t needed = plan.indexPages.count() == 1 ? 3 : 2;
        for (std::int64_t i = 0; i < needed; ++i) l.pages.push_back(IndexPage{{}, i > 0});
        return l;
    };
    BundlePlan plan = Planner::solve(p, layout);
    expectInvariants(p, plan);
    EXPECT_EQ(asked, (std::vector<std::int64_t>{1, 3}));
    // The second layout needs 2 pages and 3 are reserved, which counts as settled. Going back to 2
    // would shift every page after the index and need another round.
    EXPECT_EQ(plan.indexPages, (PageRange{1, 4}));
    ASSERT_EQ(plan.index.pages.size(), 3u);
    // The layout returned 2 pages, so the third is padding: an empty page marked as continued,
    // which keeps the page positions of the plan true.
    EXPECT_TRUE(plan.index.pages[2].lines.empty());
    EXPECT_TRUE(plan.index.pages[2].continued);
    EXPECT_TRUE(plan.warnings.empty());
}

TEST(Planner, SettleLoopGivesUpAfterTwelveTriesWithAWarning) {
    BundleProject p = project({section("", {doc("A", 1)})});
    p.options.doubleSided = true;
    int calls = 0;
    auto layout = [&](const BundlePlan& plan) {
        ++calls;
        IndexLayout l;
        // Needs one page more than it was given each time, so no number of pages ever satisfies
        // it.
        l.pages.resize(static_cast<std::size_t>(plan.indexPages.count() + 1));
        return l;
    };
    BundlePlan plan = Planner::solve(p, layout);
    expectInvariants(p, plan);
    // Call k is planned with k pages and returns k + 1. After twelve tries one last plan is made
    // with 13 pages and laid out once more, which gives the 13th call and 14 pages.
    EXPECT_EQ(calls, 13);
    EXPECT_EQ(plan.indexPages.count(), 13);  // planned with the 12th layout's 13 pages
    EXPECT_EQ(plan.index.pages.size(), 14u);  // the last layout, not padded or cut
    EXPECT_EQ(warningTexts(plan.warnings), (std::vector<std::string>{"The index layout didn\u2019t settle; check its page numbers."}));
}

TEST(Planner, IndexOffSkipsTheLayout) {
    BundleProject p = project({section("", {doc("A", 1)})}, true, false);
    int calls = 0;
    // A layout called by mistake would return quietly, so the counter is what shows it.
    BundlePlan plan = Planner::solve(p, [&](const BundlePlan&) { ++calls; return IndexLayout{}; });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(plan.indexPages.empty());
    EXPECT_EQ(tags(plan), (std::vector<Case>{Case::cover, Case::document}));
    EXPECT_EQ(plan.outline.size(), 2u);
}

// Numbers from a project file can be anything: planning refuses what no
// bundle can hold instead of allocating, looping or overflowing.
TEST(Planner, AbsurdNumbersAreRefused) {
    // Constants, so the lambdas below can read them without a capture.
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t small = std::numeric_limits<std::int64_t>::min();
    struct Row {
        const char* name;
        // Alters a project of one single-page document with cover and index, three pages in all,
        // before it is planned.
        std::function<void(BundleProject&)> change;
        std::int64_t indexPages;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"huge page count", [](BundleProject& p) { p.sections[0].documents[0].pageCount = big; }, 1, true},
        {"page counts summing past 64 bits",
         [](BundleProject& p) {
             // Each count is 2^62, so the two add up to 2^63, one more than the type holds. A
             // check made only after adding would come too late.
             p.sections[0].documents[0].pageCount = big / 2 + 1;
             p.sections[0].documents.push_back(doc("B", big / 2 + 1));
         },
         1, true},
        {"one page over the limit", [](BundleProject& p) { p.sections[0].documents[0].pageCount = Planner::maxPages - 1; }, 1, true},
        {"huge index", [](BundleProject&) {}, big, true},
        {"last number past 64 bits", [](BundleProject& p) { p.options.labels.start = big; }, 1, true},
        {"last number exactly the largest", [](BundleProject& p) { p.options.labels.start = big - 2; }, 1, false},
        {"smallest start", [](BundleProject& p) { p.options.labels.start = small; }, 1, false},
        {"tab numbers past 64 bits",
         [](BundleProject& p) {
             p.options.tabs.startAt = big;
             p.sections[0].documents.push_back(doc("B", 1));
         },
         1, true},
        {"last tab number the largest", [](BundleProject& p) { p.options.tabs.startAt = big; }, 1, false},
    };
    // The limits are exact. A document of maxPages - 1 pages plus cover and index is one page too
    // many. A start of big - 2 gives the three pages numbers up to big itself, and one more would
    // overflow. In the same way a tab start of big works for one document but not for two.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BundleProject p = project({section("", {doc("A", 1)})});
        // Padded numbers and letter tabs make the accepted rows format the extreme values too, not
        // just add them up.
        p.options.labels.format = LabelFormat::bates;
        p.options.tabs.style = TabStyle::letters;
        r.change(p);
        if (r.refused) {
            EXPECT_THROW(Planner::plan(p, r.indexPages), Planner::Refusal);
        } else {
            BundlePlan plan = Planner::plan(p, r.indexPages);
            expectInvariants(p, plan);
        }
    }
    BundleProject p = project({section("", {doc("A", 1)})});
    p.sections[0].documents[0].pageCount = big;
    // The exception is caught by hand because its text is checked as well, and solve has to let it
    // through.
    try {
        Planner::solve(p);
        ADD_FAILURE() << "not refused";
    } catch (const Planner::Refusal& e) {
        EXPECT_STREQ(e.what(), "The bundle would have more than 1000000 pages. Check the page counts of its documents.");
    }
    // The page count goes back to 1 first; otherwise the page limit would refuse the project
    // before its numbers matter.
    p.sections[0].documents[0].pageCount = 1;
    p.options.labels.start = big;
    try {
        Planner::solve(p);
        ADD_FAILURE() << "not refused";
    } catch (const Planner::Refusal& e) {
        EXPECT_STREQ(e.what(),
                     "The bundle\u2019s page numbers would be too large. Check the first page number in the page label options.");
    }
}

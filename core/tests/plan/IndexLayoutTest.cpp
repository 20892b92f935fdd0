/*
 * Checks how index rows are turned into pages of positioned lines and cells. Most tests build rows
 * by hand, pass them with a project's options to IndexLayout::make, and compare the resulting
 * frames with sums written out from the page size. The last ones go through Planner::solve, where
 * the layout and the page numbers printed in it depend on each other. Coordinates are in points
 * with y growing upwards, so a frame's y is its lower edge and is written as its top minus its
 * height.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "PlanFixtures.h"
#include "plan/IndexLayout.h"
#include "plan/Planner.h"

using namespace plenwick;
using namespace plenwick::testing;

namespace {

// The reference is the same for every row, which keeps the width of the pages column constant
// while a test varies the title, tab or date.
IndexRow documentRow(std::string title, std::string tab = "1", std::string date = {}) {
    return IndexRow{IndexRow::Kind::document, std::move(tab), std::move(title), std::move(date), "12\u201315", 0};
}

IndexRow headingRow(std::string title) { return IndexRow{IndexRow::Kind::heading, "", std::move(title), "", "12", 0}; }

// Only lines that stand for a row are counted. The title, the column headers and the notice for an
// empty index carry no row number and are left out.
std::vector<std::size_t> rowsPerPage(const IndexLayout& layout) {
    std::vector<std::size_t> out;
    for (const IndexPage& page : layout.pages)
        out.push_back(std::count_if(page.lines.begin(), page.lines.end(), [](const IndexLine& l) { return l.row.has_value(); }));
    return out;
}

// Matches the whole text and returns the first hit. The pointer leads into the page, so it is
// valid only while the layout that owns the page is alive and not reassigned.
const IndexCell* findCell(const IndexPage& page, const std::string& text) {
    for (const IndexLine& line : page.lines)
        for (const IndexCell& cell : line.cells)
            if (cell.text == text) return &cell;
    return nullptr;
}

// Returns a reference, so there is nothing to hand back for a missing row; throwing makes the test
// fail at that point. Lines without a row number never compare equal to one.
const IndexLine& lineOfRow(const IndexLayout& layout, std::int64_t row) {
    for (const IndexPage& page : layout.pages)
        for (const IndexLine& line : page.lines)
            if (line.row == row) return line;
    throw std::out_of_range("no line for the row");
}

BundleProject options() { return project({}); }

// A title of `n` words, which wraps onto several lines in the document column.
std::string words(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " statement" : "Statement");
    return out;
}

}  // namespace

// Empty text still takes the height of one line, so an empty cell does not collapse its row. A
// line is 1.25 times the font size, rounded up: 16 gives 20, 10.5 gives 13.125 and so 14, and 11
// gives 13.75 and so 14.
TEST(IndexText, EmptyTextMeasures) {
    EXPECT_EQ(IndexLayout::textWidth("", true, 16), 0);
    EXPECT_EQ(IndexLayout::textHeight("", false, 16, 100), 20);
    EXPECT_EQ(IndexLayout::textHeight("", false, 10.5, 100), 14);
    EXPECT_EQ(IndexLayout::textHeight("Short", false, 11, 400), 14);
    EXPECT_GT(IndexLayout::textWidth("Pages", true, 10.5), 20);
    // A number equal to its own ceiling is whole: widths are rounded up to full points.
    EXPECT_EQ(IndexLayout::textWidth("Pages", true, 10.5), std::ceil(IndexLayout::textWidth("Pages", true, 10.5)));
}

TEST(IndexLayout, NoRowsGivesOneFirstPageWithANotice) {
    IndexLayout layout = IndexLayout::make({}, options());
    ASSERT_EQ(layout.pages.size(), 1u);
    const IndexPage& page = layout.pages[0];
    EXPECT_FALSE(page.continued);
    ASSERT_EQ(page.lines.size(), 4u);
    const IndexCell& title = page.lines[0].cells.at(0);
    EXPECT_EQ(title.text, "INDEX");
    EXPECT_TRUE(title.bold);
    EXPECT_EQ(title.size, 16);
    EXPECT_EQ(title.align, IndexCell::Align::center);
    // On Letter, 612 by 792, the margins of 64 leave a width of 612 - 128 = 484 and a top edge at
    // 792 - 64 = 728. The other frames on this page follow downwards from there.
    EXPECT_EQ(title.rect, (Rect{64, 728 - 20, 484, 20}));
    EXPECT_EQ(page.lines[1].cells.at(0).text, "Smith v Jones");
    EXPECT_EQ(page.lines[1].frame, (Rect{64, 704 - 14, 484, 14}));
    EXPECT_TRUE(page.lines[2].ruleBelow);
    EXPECT_TRUE(page.lines[2].shaded);
    // The header band runs from 672 down to 648, which is where the first row starts; later tests
    // count down from 648.
    EXPECT_EQ(page.lines[2].frame, (Rect{64, 672 - 24, 484, 24}));
    EXPECT_EQ(page.lines[3].cells.at(0).text, "No documents yet.");
    // The notice is 24 high but ends 30 below the header, which leaves a gap of 6 above it.
    EXPECT_EQ(page.lines[3].frame, (Rect{64, 648 - 30, 484, 24}));
    for (const IndexLine& line : page.lines) EXPECT_FALSE(line.row);
}

// Rows that fit on the first and on later pages, with one-line rows 24 points high.
TEST(IndexLayout, RowsPerPageOnEachPaper) {
    struct Row {
        Paper paper;
        double contentWidth;
        std::size_t first, later;
    };
    // On Letter the first page has 648 - 23 * 24 = 96 points left under its rows, and a 24th row
    // would end at 72, below the limit. Later pages take one row more because their heading is
    // smaller. The A4 width is 595.28 - 128 = 467.28.
    for (const Row& r : {Row{Paper::letter, 484, 23, 24}, Row{Paper::a4, 467.28, 25, 26}, Row{Paper::legal, 484, 32, 33}}) {
        SCOPED_TRACE(rawValue(r.paper));
        BundleProject p = options();
        p.options.paper = r.paper;
        std::vector<IndexRow> rows;
        // Fills three pages exactly, so that the single row added at the end has to open a fourth.
        for (std::size_t i = 0; i < r.first + 2 * r.later; ++i) rows.push_back(documentRow("Witness statement"));
        IndexLayout layout = IndexLayout::make(rows, p);
        EXPECT_EQ(rowsPerPage(layout), (std::vector<std::size_t>{r.first, r.later, r.later}));
        EXPECT_EQ(layout.pageSize, paperSize(r.paper));
        EXPECT_NEAR(layout.pages[0].lines[0].frame.width, r.contentWidth, 1e-9);
        EXPECT_TRUE(layout.pages[1].continued);
        for (const IndexPage& page : layout.pages)
            for (const IndexLine& line : page.lines) EXPECT_GE(line.frame.minY(), IndexLayout::bottomLimit);
        rows.push_back(documentRow("One more"));
        EXPECT_EQ(IndexLayout::make(rows, p).pages.size(), 4u);
    }
}

TEST(IndexLayout, IndexTitleOnFirstAndContinuedPages) {
    struct Row {
        std::string stored, first, continued;
    };
    // A blank title falls back to INDEX on both pages. Otherwise the first page trims the stored
    // title, while the continued heading adds its suffix to the text as stored, so the trailing
    // space and the suffix's own give two spaces in a row.
    for (const Row& r : {Row{"   ", "INDEX", "INDEX (continued)"},
                         Row{"  Bundle Index ", "Bundle Index", "  Bundle Index  (continued)"}}) {
        BundleProject p = options();
        p.options.indexTitle = r.stored;
        // Thirty rows are more than the 23 of a first page and fewer than the 47 that two pages
        // hold.
        IndexLayout layout = IndexLayout::make(std::vector<IndexRow>(30, documentRow("Letter")), p);
        ASSERT_EQ(layout.pages.size(), 2u);
        EXPECT_EQ(layout.pages[0].lines[0].cells[0].text, r.first);
        const IndexCell& continued = layout.pages[1].lines[0].cells[0];
        EXPECT_EQ(continued.text, r.continued);
        EXPECT_EQ(continued.align, IndexCell::Align::left);
        EXPECT_TRUE(continued.bold);
        EXPECT_EQ(continued.size, 11);
        EXPECT_EQ(continued.rect, (Rect{64, 728 - 14, 484, 14}));
    }
}

TEST(IndexLayout, ColumnsFollowTheOptions) {
    BundleProject p = options();
    std::vector<IndexRow> rows = {documentRow("Lease", "1", "")};

    // With a blank tab word the header of the tab column falls back to "No.".
    p.options.tabs.word = " ";
    IndexLayout layout = IndexLayout::make(rows, p);
    EXPECT_TRUE(findCell(layout.pages[0], "No."));
    EXPECT_FALSE(findCell(layout.pages[0], "Date")) << "date column shown although every date is empty";
    // The date column depends on whether a date shows anything, not on whether its string is
    // empty. Hidden characters, breaks and spaces must not open a column that looks blank.
    for (const char* nothing : {"\u200b", "\u202e", "\u2066\u2069", "\ufeff", "\v\f", "  "}) {
        rows[0].date = nothing;
        EXPECT_FALSE(findCell(IndexLayout::make(rows, p).pages[0], "Date"))
            << "date column shown for a date that shows nothing: " << ::testing::PrintToString(std::string(nothing));
    }
    rows[0].date.clear();
    // A column is as wide as its widest text plus 12, and a cell's text starts 4 inside it. Here
    // the bold header is wider than the tab "1", so it sets the width.
    const double noW = IndexLayout::textWidth("No.", true, 10.5) + 12;
    EXPECT_EQ(findCell(layout.pages[0], "Document")->rect.x, 64 + noW + 4);

    p.options.showTabColumn = false;
    layout = IndexLayout::make(rows, p);
    EXPECT_FALSE(findCell(layout.pages[0], "No."));
    // Without the tab column the title moves to the left margin: 64 plus the inset of 4.
    EXPECT_EQ(findCell(layout.pages[0], "Document")->rect.x, 68);
    EXPECT_EQ(lineOfRow(layout, 0).cells.size(), 2u);  // title and reference
    EXPECT_EQ(lineOfRow(layout, 0).cells[0].rect.x, 68);

    // A date wider than 130 points: the column is capped at 142 and the date wraps.
    std::string date = "Received on the twenty-first of September, two thousand and twenty";
    // Guards the test itself: with a date that fitted in 130 points, neither the cap nor the
    // wrapping below would be exercised.
    ASSERT_GT(IndexLayout::textWidth(date, false, 10.5), 130);
    rows[0].date = date;
    layout = IndexLayout::make(rows, p);
    const IndexCell* header = findCell(layout.pages[0], "Date");
    ASSERT_TRUE(header);
    const IndexCell* dateCell = findCell(layout.pages[0], date);
    ASSERT_TRUE(dateCell);
    // The cap of 142 is 130 for text plus the usual 12; the cell takes an inset of 4 from each
    // side.
    EXPECT_EQ(dateCell->rect.width, 142 - 8);
    EXPECT_GT(dateCell->rect.height, 14);
    // The pages column is sized by the wider of its bold header and its regular reference, which
    // depends on the font, so the test works out both.
    const double pagesW = IndexLayout::textWidth("12\u201315", false, 10.5) > IndexLayout::textWidth("Pages", true, 10.5)
                              ? IndexLayout::textWidth("12\u201315", false, 10.5) + 12
                              : IndexLayout::textWidth("Pages", true, 10.5) + 12;
    // The date and pages columns are set against the right edge, so the date's position is the
    // content width less both columns; the title column takes what remains.
    EXPECT_EQ(header->rect.x, 64 + (484 - 142 - pagesW) + 4);
    // The tallest cell sets the height of the row, here the wrapped date and not the one-line
    // title, with 5 points above and 5 below.
    EXPECT_EQ(lineOfRow(layout, 0).frame.height, dateCell->rect.height + 10);
    p.options.showDateColumn = false;
    EXPECT_FALSE(findCell(IndexLayout::make(rows, p).pages[0], date));
}

TEST(IndexLayout, RowCellsInTableAndLeaderStyles) {
    // Both styles share the same geometry but for the height at which the reference stands. The
    // table style draws rules, the leader style dot leaders, and headings get no leaders in
    // either.
    for (IndexStyle style : {IndexStyle::table, IndexStyle::leaders}) {
        SCOPED_TRACE(rawValue(style));
        BundleProject p = options();
        p.options.indexStyle = style;
        const bool table = style == IndexStyle::table;
        const std::string title = words(14);  // more than one line
        IndexLayout layout = IndexLayout::make({headingRow("Evidence"), documentRow(title, "12", "3 May")}, p);
        const IndexLine& heading = lineOfRow(layout, 0);
        EXPECT_EQ(heading.frame, (Rect{64, 648 - 30, 484, 30}));
        // A heading is 30 high: 11 above the text, 14 of text, 5 below. Its width stops 4 short of
        // the reference cell, since x - 72 is x less the start at 68 and the gap of 4.
        EXPECT_EQ(heading.cells[0].rect, (Rect{68, 648 - 11 - 14, heading.cells[1].rect.x - 72, 14}));
        EXPECT_TRUE(heading.cells[0].bold);
        EXPECT_FALSE(heading.leaders);
        EXPECT_EQ(heading.ruleBelow, table);

        const IndexLine& line = lineOfRow(layout, 1);
        ASSERT_EQ(line.cells.size(), 4u);  // tab, title, date, reference
        const double titleH = line.cells[1].rect.height;
        EXPECT_GT(titleH, 14);
        // The heading took 648 down to 618, so the document row starts at 618. Its height follows
        // the wrapped title plus 5 on either side.
        EXPECT_EQ(line.frame, (Rect{64, 618 - titleH - 10, 484, titleH + 10}));
        EXPECT_EQ(line.cells[0].rect, (Rect{68, 618 - 19, line.cells[0].rect.width, 14}));
        const IndexCell& reference = line.cells[3];
        EXPECT_EQ(reference.align, IndexCell::Align::right);
        // The lower edge of the reference lines up with the end of the whole title in the table
        // style, and with the title's first line in the leader style.
        EXPECT_EQ(reference.rect.y, 618 - 5 - (table ? titleH : 14));
        EXPECT_EQ(reference.rect.x + reference.rect.width, 612 - 64 - 4);
        EXPECT_EQ(line.leaders, !table);
        EXPECT_FALSE(line.shaded);
        const IndexCell& pages = *findCell(layout.pages[0], "Pages");
        // The header text ends 4 points further in than the references below it, at 540 against
        // 544.
        EXPECT_EQ(pages.rect.x + pages.rect.width, 612 - 64 - 8);
    }
}

TEST(IndexLayout, HeadingMovesToTheNextPageWithItsFirstDocument) {
    // 20 rows leave 648 - 20 * 24 = 168 points: room for the heading (30)
    // and a one-line document (24), but not for the heading and a tall one.
    std::vector<IndexRow> rows(20, documentRow("Letter"));
    rows.push_back(headingRow("Evidence"));
    rows.push_back(documentRow(words(40)));
    IndexLayout layout = IndexLayout::make(rows, options());
    // Makes sure the tall row really does not fit under the heading. If it did, the page break
    // checked next would prove nothing.
    ASSERT_GT(lineOfRow(layout, 21).frame.height, 168 - 30 - IndexLayout::bottomLimit);
    EXPECT_EQ(rowsPerPage(layout), (std::vector<std::size_t>{20, 2}));
    // With a one-line document the same heading stays: 168 - 30 - 24 leaves 114 points, so all 22
    // rows share a page. The break therefore depends on the row after the heading.
    rows.back() = documentRow("Lease");
    EXPECT_EQ(rowsPerPage(IndexLayout::make(rows, options())), (std::vector<std::size_t>{22}));
}

TEST(IndexLayout, RowTallerThanAPageIsClippedOnAPageOfItsOwn) {
    std::string huge;
    for (int i = 0; i < 400; ++i) huge += "Paragraph " + std::to_string(i) + " of a very long title. ";
    for (IndexStyle style : {IndexStyle::leaders, IndexStyle::table}) {
        SCOPED_TRACE(static_cast<int>(style));
        // The long title stands between two short ones to show both breaks: it leaves the page of
        // "Short", and "After" cannot follow on its page because the clipped row reaches down to
        // the limit.
        BundleProject p = project({section("", {doc("Short", 1), doc(huge, 1), doc("After", 1)})});
        p.options.indexStyle = style;
        BundlePlan plan = Planner::solve(p);
        expectInvariants(p, plan);
        EXPECT_EQ(rowsPerPage(plan.index), (std::vector<std::size_t>{1, 1, 1}));
        const IndexLine& line = lineOfRow(plan.index, 1);
        EXPECT_TRUE(line.clipped);
        EXPECT_EQ(line.frame.minY(), IndexLayout::bottomLimit);
        for (const IndexCell& cell : line.cells) EXPECT_GE(cell.rect.minY(), IndexLayout::bottomLimit);
        // The page reference, what the row is read for, stays whole on the
        // page (in the table style it stood at the foot of the title).
        const IndexCell& reference = line.cells.back();
        EXPECT_EQ(reference.text, plan.rows[1].reference);
        EXPECT_EQ(reference.rect.height, std::ceil(IndexLayout::bodySize * 1.25));
        EXPECT_LE(reference.rect.maxY(), line.frame.maxY());
        EXPECT_FALSE(lineOfRow(plan.index, 2).clipped);
        ASSERT_EQ(plan.warnings.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests how the
        // warning begins. The next check finds the ellipsis, which shows that the title is quoted
        // shortened.
        EXPECT_EQ(plan.warnings[0].text.rfind("The index entry \u201CParagraph 0 of", 0), 0u) << plan.warnings[0].text;
        EXPECT_NE(plan.warnings[0].text.find("\u2026\u201D is too long for one index page"), std::string::npos)
            << plan.warnings[0].text;
    }
}

// Texts without a space wrap between characters; their layout time grows
// with their length, not its square (four 100,000-character dates and a
// title of the same length once took minutes).
TEST(IndexLayout, LongTextsWithoutSpacesLayOutAndWrapAtCharacters) {
    const std::string run(100000, '7');
    BundleProject p = project({section("", {doc(run, 1, run), doc("B", 1, run), doc("C", 1, run), doc("D", 1, run)})});
    p.options.showDateColumn = true;
    BundlePlan plan = Planner::solve(p);
    expectInvariants(p, plan);
    ASSERT_EQ(plan.rows.size(), 4u);
    // Wrapped as before: every line full but the last, as many lines as the
    // characters need.
    const double width = 300;
    // The small addition keeps a run that fits exactly from being rounded down to one character
    // fewer by floating-point error.
    const double perLine = std::floor(width / IndexLayout::textWidth("7", false, IndexLayout::bodySize) + 1e-9);
    const double lines = std::ceil(2000 / perLine);
    EXPECT_NEAR(IndexLayout::textHeight(std::string(2000, '7'), false, IndexLayout::bodySize, width),
                lines * IndexLayout::bodySize, IndexLayout::bodySize);
}

// The references printed in the index depend on how many pages the index takes, and that number
// depends on the layout of those same rows. solve() has to reach a plan in which both agree.
TEST(Planner, SolveSettlesWithTheRealLayout) {
    // 60 one-line documents: 23 + 24 + 13 rows on Letter, three index pages.
    std::vector<BundleDocument> docs;
    for (int i = 0; i < 60; ++i) docs.push_back(doc("Exhibit " + std::to_string(i), 2));
    BundleProject p = project({section("", docs)});
    p.options.doubleSided = true;
    BundlePlan plan = Planner::solve(p);
    expectInvariants(p, plan);
    // The range leaves out its end: 2, 3 and 4 are the three index pages. Index 5 is skipped,
    // because in a double-sided bundle the first document starts on a front side, an even index
    // counted from 0. Index 6 is printed as 7, so a two-page document there reads 7–8.
    EXPECT_EQ(plan.indexPages, (PageRange{2, 5}));
    EXPECT_EQ(plan.index.pages.size(), 3u);
    EXPECT_EQ(rowsPerPage(plan.index), (std::vector<std::size_t>{23, 24, 13}));
    EXPECT_EQ(plan.documents[0].firstPage, 6);
    EXPECT_EQ(plan.documents[0].reference, "7\u20138");
    EXPECT_TRUE(plan.warnings.empty());
}

/*
 * Turns index rows into pages of positioned lines and cells, in points with y growing upwards, so
 * the layout works down from the top by lowering y. The make function first fixes the column
 * widths from the widest text in each column, then writes the first page's title, bundle name and
 * column header, then places the rows one by one, opening a new page when a row does not fit. A
 * small page holder collects finished pages, and a clipping step cuts whatever still reaches below
 * the bottom limit. Cell heights come from the same text functions that serve drawing, so measured
 * and printed wrapping rest on one engine.
 */
#include "plan/IndexLayout.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "model/Model.h"
#include "model/Text.h"
#include "plan/BundlePlan.h"
#include "plan/Warning.h"
#include "platform/text/TextEngine.h"

namespace plenwick {

double IndexLayout::textWidth(std::string_view text, bool bold, double size) {
    return platform::textWidth(text, bold, size);
}

double IndexLayout::textHeight(std::string_view text, bool bold, double size, double width) {
    return platform::textHeight(text, bold, size, width);
}

Point IndexLayout::drawText(std::string_view text, bool bold, bool italic, Color color,
                            platform::TextAlignment alignment, Rect rect, double size,
                            const platform::DrawingContext& context) {
    return platform::drawText(text, bold, italic, color, alignment, rect, size, context);
}

namespace {

constexpr double body = IndexLayout::bodySize;
constexpr double left = IndexLayout::margin;

// The page being filled and the finished pages.
struct Pages {
    std::vector<IndexPage> done;
    IndexPage current;

    // Must run before the first line of a new page is added and once more after the last line. The
    // page counts as continued when an earlier one is already finished, so the test has to come
    // before the push. The reset gives the next page an empty line list and a fresh flag after the
    // move.
    void close() {
        current.continued = !done.empty();
        done.push_back(std::move(current));
        current = IndexPage{};
    }
};

IndexCell cell(std::string text, Rect rect, bool bold, double size, IndexCell::Align align) {
    return IndexCell{std::move(text), rect, bold, size, align};
}

// Cuts a line that reaches below the bottom limit at that limit, with its
// cells, and marks it clipped. Only a line that is taller than the room on an
// empty page (or one below an absurdly tall title) gets here. The cell
// `keep` (a document's page reference: what a reader looks the row up for)
// is never cut: when it stands below the limit it moves up onto it.
void clipToBottom(IndexLine& line, std::optional<std::size_t> keep = std::nullopt) {
    constexpr double limit = IndexLayout::bottomLimit;
    if (line.frame.minY() >= limit) return;
    line.clipped = true;
    // Taken before the frame is replaced, since the cut keeps the top edge and moves only the
    // bottom. A frame with top 678 and height 700 reaches down to -22; it becomes y 82 with height
    // 596.
    double top = line.frame.maxY();
    line.frame = Rect{line.frame.x, limit, line.frame.width, std::max(0.0, top - limit)};
    for (std::size_t k = 0; k < line.cells.size(); ++k) {
        IndexCell& c = line.cells[k];
        // Judged cell by cell: a short cell at the top of a tall row keeps its full rectangle
        // although the row is cut.
        if (c.rect.minY() >= limit) continue;
        if (keep == k) {
            c.rect.y = limit;
            continue;
        }
        double cellTop = c.rect.maxY();
        // A cell wholly below the limit ends with height 0 but stays in the list, so the positions
        // of the other cells, and with them `keep`, remain valid.
        c.rect = Rect{c.rect.minX(), limit, c.rect.width, std::max(0.0, cellTop - limit)};
    }
}

}  // namespace

IndexLayout IndexLayout::make(const std::vector<IndexRow>& rows, const BundleProject& project) {
    const BundleOptions& o = project.options;
    const Size paper = paperSize(o.paper);
    const double W = paper.width, H = paper.height;
    const double CW = W - 2 * left;
    const double T = H - 64;
    const bool table = o.indexStyle == IndexStyle::table;

    // Columns.
    bool showDates = false;
    // The option alone is not enough: with no date in any row the column is dropped and its width
    // goes to the titles.
    if (o.showDateColumn)
        showDates = std::any_of(rows.begin(), rows.end(), [](const IndexRow& r) { return !text::isBlank(r.date); });

    const std::string tabHeading = text::isBlank(o.tabs.word) ? planText::untitledTabColumn() : o.tabs.word;
    double tabW = 0;
    if (o.showTabColumn) {
        double widest = textWidth(tabHeading, true, body);
        for (const IndexRow& r : rows) widest = std::max(widest, textWidth(r.tab, false, body));
        // The 12 points are padding: cells start 4 points into the column and are 8 narrower than
        // it, which leaves the widest tab 4 points to spare.
        tabW = widest + 12;
    }
    double dateW = 0;
    if (showDates) {
        double widest = textWidth(planText::dateColumn(), true, body);
        for (const IndexRow& r : rows) widest = std::max(widest, textWidth(r.date, false, body));
        // Dates wider than 130 points wrap instead of widening the column, which is why a row's
        // height also depends on its date.
        dateW = std::min(widest, 130.0) + 12;
    }
    double pagesW = textWidth(planText::pagesColumn(), true, body);
    // Heading references are printed bold, so they are measured bold; otherwise a section's
    // reference could be wider than its column.
    for (const IndexRow& r : rows)
        pagesW = std::max(pagesW, textWidth(r.reference, r.kind == IndexRow::Kind::heading, body));
    pagesW += 12;
    // The title column takes what the others leave, but at least 120 points. On paper 612 wide,
    // with tab 52, date 72 and pages 60, it gets 484 - 184 = 300; the columns then start at 64,
    // 116, 416 and 488.
    const double docW = std::max(CW - tabW - dateW - pagesW, 120.0);
    const double xDoc = left + tabW;
    const double xDate = xDoc + docW;
    const double xPages = W - left - pagesW;

    Pages pages;
    double y = T;

    // Every line goes through here, titles and headers included, and lands on whichever page is
    // current, so a page must be closed before its successor's lines are added.
    auto addLine = [&](IndexLine line, std::optional<std::size_t> keep = std::nullopt) {
        clipToBottom(line, keep);
        pages.current.lines.push_back(std::move(line));
    };

    // Draws at the current y and lowers it by its own height; callers set y to the header's top
    // first.
    auto header = [&] {
        const double hh = textHeight(planText::pagesColumn(), true, body, pagesW) + 10;
        const double cy = y - hh + 5, ch = hh - 10;
        IndexLine line;
        line.frame = Rect{left, y - hh, CW, hh};
        if (o.showTabColumn) line.cells.push_back(cell(tabHeading, {68, cy, tabW - 8, ch}, true, body, IndexCell::Align::left));
        line.cells.push_back(cell(planText::documentColumn(), {xDoc + 4, cy, docW - 8, ch}, true, body, IndexCell::Align::left));
        if (showDates) line.cells.push_back(cell(planText::dateColumn(), {xDate + 4, cy, dateW - 8, ch}, true, body, IndexCell::Align::left));
        line.cells.push_back(cell(planText::pagesColumn(), {xPages, cy, pagesW - 8, ch}, true, body, IndexCell::Align::right));
        line.ruleBelow = true;
        line.shaded = table;
        addLine(std::move(line));
        y -= hh;
    };

    // First page: title, bundle name, column header.
    {
        std::string title = text::isBlank(o.indexTitle) ? planText::untitledIndex() : text::trimHorizontal(o.indexTitle);
        const double th = textHeight(title, true, 16, CW);
        IndexLine line;
        line.frame = Rect{left, T - th, CW, th};
        line.cells.push_back(cell(title, line.frame, true, 16, IndexCell::Align::center));
        addLine(std::move(line));
        y = T - th - 4;

        std::string name = project.title();
        const double sh = textHeight(name, false, 11, CW);
        IndexLine nameLine;
        nameLine.frame = Rect{left, y - sh, CW, sh};
        nameLine.cells.push_back(cell(std::move(name), nameLine.frame, false, 11, IndexCell::Align::center));
        addLine(std::move(nameLine));
        y = y - sh - 18;
        header();
    }

    const std::string continuedTitle =
        planText::continuedIndexTitle(text::isBlank(o.indexTitle) ? planText::untitledIndex() : o.indexTitle);

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const IndexRow& row = rows[i];
        const bool heading = row.kind == IndexRow::Kind::heading;
        const double s = heading ? 11 : body;
        // One line's height, rounded up: 14 points for both sizes used here (13.125 and 13.75).
        const double L = std::ceil(s * 1.25);

        // Without the table style, titles give up 18 points so that dot leaders have room even
        // beside a full line.
        const double titleWidth = heading ? xPages - xDoc - 8 : docW - 8 - (!table ? 18 : 0);
        const double titleH = textHeight(row.title, heading, s, titleWidth);
        const double dateH = !heading && showDates ? textHeight(row.date, false, body, dateW - 8) : 0;
        // The tallest cell decides, plus 5 points above and below; a one-line document row is 24
        // high, and a heading gets 6 more above its text, making 30.
        const double rowH = std::max({titleH, dateH, L}) + 10;
        const double h = heading ? rowH + 6 : rowH;

        double needed = h;
        // Keeps a heading from standing alone at the foot of a page by asking for room for the
        // next row's title too: 30 + 24 = 54 points when both take one line.
        if (heading && i + 1 < rows.size()) needed += textHeight(rows[i + 1].title, false, body, docW - 8) + 10;

        // Tested once per row, not in a loop: a row too tall even for the new page is still placed
        // there and then clipped, so the layout cannot run on opening pages.
        if (y - needed < bottomLimit) {
            pages.close();
            const double ch = textHeight(continuedTitle, true, 11, CW);
            IndexLine line;
            line.frame = Rect{left, T - ch, CW, ch};
            line.cells.push_back(cell(continuedTitle, line.frame, true, 11, IndexCell::Align::left));
            addLine(std::move(line));
            y = T - ch - 12;
            header();
        }

        IndexLine line;
        line.row = static_cast<std::int64_t>(i);
        line.frame = Rect{left, y - h, CW, h};
        if (heading) {
            line.cells.push_back(cell(row.title, {68, y - 11 - titleH, xPages - 72, titleH}, true, 11, IndexCell::Align::left));
            line.cells.push_back(cell(row.reference, {xPages, y - 11 - L, pagesW - 4, L}, true, 11, IndexCell::Align::right));
        } else {
            if (o.showTabColumn)
                line.cells.push_back(cell(row.tab, {68, y - 19, tabW - 8, 14}, false, body, IndexCell::Align::left));
            line.cells.push_back(cell(row.title, {xDoc + 4, y - 5 - titleH, titleWidth, titleH}, false, body, IndexCell::Align::left));
            // An empty date adds no cell, which leaves title and reference as the last two cells,
            // the pair that the leaders join.
            if (showDates && !row.date.empty())
                line.cells.push_back(cell(row.date, {xDate + 4, y - 5 - dateH, dateW - 8, dateH}, false, body, IndexCell::Align::left));
            const double r = table ? titleH : L;
            line.cells.push_back(cell(row.reference, {xPages, y - 5 - r, pagesW - 4, L}, false, body, IndexCell::Align::right));
            line.leaders = !table;
        }
        line.ruleBelow = table;
        // The page reference (the last cell) stays whole when the row is cut.
        const std::size_t reference = line.cells.size() - 1;
        // Both branches above push the reference last; a cell added after it would take over its
        // protection from being cut.
        addLine(std::move(line), reference);
        y -= h;
    }

    // The notice has no row index, so nothing links from it to a plan page.
    if (rows.empty()) {
        IndexLine line;
        line.frame = Rect{left, y - 30, CW, 24};
        line.cells.push_back(cell(planText::noDocumentsYet(), {xDoc + 4, y - 26, docW, 16}, false, body, IndexCell::Align::left));
        addLine(std::move(line));
    }

    // The last page is still being filled at this point; closing it also means that a bundle
    // without rows gets one page.
    pages.close();
    IndexLayout layout;
    layout.pages = std::move(pages.done);
    layout.pageSize = Size{W, H};
    return layout;
}

}  // namespace plenwick

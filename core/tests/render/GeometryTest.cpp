// Where things stand on the pages of our own, read from rendered pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "PdfInspect.h"
#include "plan/IndexLayout.h"
#include "plan/Planner.h"
#include "render/BundleRenderer.h"

using namespace plenwick;
using namespace plenwick::testing;
namespace BR = plenwick::BundleRenderer;

namespace {

BundleDocument doc(std::string title, std::int64_t pages) {
    BundleDocument d;
    d.title = std::move(title);
    d.pageCount = pages;
    return d;
}

}  // namespace

TEST(Geometry, CoverFrameRuleAndBottomLine) {
    std::string folder = testFolder("geometry-cover");
    BundleProject project;
    project.cover.title = "Smith v Jones";
    project.cover.preparedBy = "Jane";
    project.options.includeIndex = false;
    BundlePlan plan = Planner::solve(project);
    BR::render(project, plan, {}, folder + "/c.pdf", false);
    EXPECT_EQ(qpdfCheck(folder + "/c.pdf").status, 0);
    auto reader = openPoppler(folder + "/c.pdf");
    auto r = rasterize(reader.get(), 0, 4);
    const double W = 612, H = 792;

    // Two frames: 1.5 wide at 40, 0.5 wide at 45 (left edge, mid-height).
    auto left = ink(r, 30, 300, 50, 500);
    EXPECT_NEAR(left.minX, 39.25, 0.3);
    EXPECT_NEAR(left.maxX, 45.25, 0.3);
    auto top = ink(r, 200, H - 50, 400, H - 30);
    EXPECT_NEAR(top.maxY, H - 39.25, 0.3);
    EXPECT_NEAR(top.minY, H - 45.25, 0.3);

    // The rule: 120 points, centred, 14 points below the title's block.
    double hT = IndexLayout::textHeight("Smith v Jones", true, 28, W - 160);
    double y = 0.68 * H - hT - 14;
    auto rule = ink(r, 100, y - 3, 500, y + 3);
    EXPECT_NEAR(rule.minX, W / 2 - 60, 0.3);
    EXPECT_NEAR(rule.maxX, W / 2 + 60, 0.3);
    EXPECT_NEAR((rule.minY + rule.maxY) / 2, y, 0.3);
    auto title = ink(r, 80, y + 3, W - 80, 0.68 * H + 5);
    EXPECT_LE(title.maxY, 0.68 * H);
    EXPECT_NEAR((title.minX + title.maxX) / 2, W / 2, 1);

    // Nothing above the title (no details) and only the bottom line, whose
    // block stands on y = 110, below it.
    EXPECT_TRUE(ink(r, 50, 0.68 * H + 2, W - 50, H - 50).empty());
    auto bottom = ink(r, 50, 50, W - 50, y - 3);
    EXPECT_GE(bottom.minY, 110);
    EXPECT_LE(bottom.maxY, 110 + IndexLayout::textHeight("Prepared by Jane", false, 11, W - 160));
    EXPECT_NEAR((bottom.minX + bottom.maxX) / 2, W / 2, 1);
}

// Every text block of the pages of our own, in its rectangle: its first
// line's capitals start 0.77 x size below the top (the baseline) and the
// block's last baseline lies (lines - 1 + 0.77) x size below it, centred on
// the page, in its grey. Texts without descenders, so the ink ends on the
// baseline.
TEST(Geometry, OwnPageBlocksStandInTheirRectangles) {
    std::string folder = testFolder("geometry-own-pages");
    BundleProject project;
    project.cover = {true, "SMITH", "IN THE MATTER", "ALPHA\nBETA\nGAMMA", "OWEN", "1 MAY 2025"};
    project.options.includeIndex = false;
    project.options.doubleSided = true;
    project.options.labels.format = LabelFormat::none;
    project.options.tabs.tabSheets = true;
    project.options.tabs.style = TabStyle::letters;
    project.options.tabs.word = " exhibit\t";
    BundleSection section;
    section.title = "EVIDENCE";
    section.divider = true;
    section.documents = {doc("MOTION", 1)};
    project.sections = {section};
    BundlePlan plan = Planner::solve(project);
    BR::render(project, plan, {}, folder + "/o.pdf", false);
    EXPECT_EQ(qpdfCheck(folder + "/o.pdf").status, 0);
    auto reader = openPoppler(folder + "/o.pdf");

    const double W = 612, H = 792, w = W - 160;
    auto page = [&](PageKind::Case tag) {
        for (std::size_t i = 0; i < plan.pages.size(); ++i)
            if (plan.pages[i].kind.is(tag)) return static_cast<int>(i);
        return -1;
    };
    double hT = IndexLayout::textHeight("SMITH", true, 28, w);
    double hS = IndexLayout::textHeight("IN THE MATTER", false, 15, w);
    double hD = IndexLayout::textHeight("ALPHA\nBETA\nGAMMA", false, 12, w);
    double hB = IndexLayout::textHeight("Prepared by OWEN\n1 MAY 2025", false, 11, w);
    double dividerTitle = 0.62 * H - 14 - IndexLayout::textHeight("EVIDENCE", true, 30, w);
    double hL = IndexLayout::textHeight("A   MOTION", false, 11, W - 240);
    double hTitle = IndexLayout::textHeight("MOTION", false, 16, w);
    struct Case {
        PageKind::Case page;
        const char* what;
        Rect rect;
        double size;
        int lines;  // 0: the text has descenders, its last baseline is not checked
        double grey;
    };
    const Case cases[] = {
        {PageKind::Case::cover, "details", {80, 0.84 * H - hD, w, hD}, 12, 3, 0.1},
        {PageKind::Case::cover, "subtitle", {80, 0.68 * H - hT - 14 - 18 - hS, w, hS}, 15, 1, 0.1},
        {PageKind::Case::cover, "bottom lines", {80, 110, w, hB}, 11, 2, 0.1},
        {PageKind::Case::divider, "heading", {80, 0.62 * H, w, 18}, 12, 1, 0.4},
        {PageKind::Case::divider, "title", {80, dividerTitle, w, 38}, 30, 1, 0.1},
        {PageKind::Case::divider, "list", {120, dividerTitle - 36 - hL, W - 240, hL}, 11, 1, 0.3},
        {PageKind::Case::tab, "word", {80, 0.62 * H, w, 30}, 22, 1, 0.35},
        {PageKind::Case::tab, "label", {80, 0.62 * H - 118, w, 112}, 96, 1, 0.1},
        {PageKind::Case::tab, "title", {80, 0.62 * H - 140 - hTitle, w, hTitle}, 16, 1, 0.1},
        {PageKind::Case::blank, "notice", {72, 0.5 * H - 10, W - 144, 20}, 10, 0, 0.45},
    };
    for (const Case& c : cases) {
        int index = page(c.page);
        ASSERT_GE(index, 0) << c.what;
        auto r = rasterize(reader.get(), index, 4);
        const Rect& b = c.rect;
        // The text engine's frame: the rectangle grown 4 points downwards.
        auto box = ink(r, b.minX(), b.minY() - 4, b.maxX(), b.maxY());
        ASSERT_FALSE(box.empty()) << c.what;
        // Capitals and digits reach 0.70 to 0.73 x size above the baseline.
        double top = b.maxY() - 0.77 * c.size;
        EXPECT_GE(box.maxY, top + 0.68 * c.size) << c.what;
        EXPECT_LE(box.maxY, top + 0.76 * c.size) << c.what;
        if (c.lines > 0) {
            // (Round letters overshoot the baseline a little.)
            EXPECT_NEAR(box.minY, top - (c.lines - 1) * c.size, 0.3 + 0.015 * c.size) << c.what;
        }
        EXPECT_NEAR((box.minX + box.maxX) / 2, W / 2, 1.5) << c.what;
        unsigned darkest = 255;
        for (double y = box.minY; y < box.maxY; y += 0.25)
            for (double x = box.minX; x < box.maxX; x += 0.25) darkest = std::min(darkest, r.pixel(x, y) & 0xff);
        EXPECT_NEAR(darkest, c.grey * 255, 12) << c.what;
    }
    // The tab word is trimmed and in capitals.
    std::string tab = pageText(reader.get(), page(PageKind::Case::tab));
    EXPECT_EQ(tab.substr(0, tab.find('\n')), "EXHIBIT");
}

TEST(Geometry, PageLabelsStand22PointsFromTheEdges) {
    std::string folder = testFolder("geometry-labels");
    struct Case {
        StampPosition position;
        Paper paper;
    };
    for (const Case& c : {Case{StampPosition::bottomCenter, Paper::letter}, Case{StampPosition::topRight, Paper::a4},
                          Case{StampPosition::bottomLeft, Paper::legal}}) {
        BundleProject project;
        project.cover.include = false;
        project.options.paper = c.paper;
        project.options.labels.position = c.position;
        project.options.labels.format = LabelFormat::number;
        project.options.labels.fontSize = 10;
        BundlePlan plan = Planner::solve(project);  // the index page alone, labelled "1"
        ASSERT_EQ(plan.pages.at(0).label, std::optional<std::string>("1"));
        BR::render(project, plan, {}, folder + "/l.pdf", false);
        EXPECT_EQ(qpdfCheck(folder + "/l.pdf").status, 0);
        auto reader = openPoppler(folder + "/l.pdf");
        auto r = rasterize(reader.get(), 0, 4);
        Size paper = paperSize(c.paper);
        double w = IndexLayout::textWidth("1", false, 10);
        Rect box = c.position == StampPosition::bottomCenter ? Rect{paper.width / 2 - w / 2, 22, w, 12}
                   : c.position == StampPosition::topRight   ? Rect{paper.width - 22 - w, paper.height - 34, w, 12}
                                                             : Rect{22, 22, w, 12};
        auto label = ink(r, box.x - 10, box.y - 10, box.x + box.width + 10, box.y + box.height + 10);
        ASSERT_FALSE(label.empty()) << static_cast<int>(c.position);
        EXPECT_GE(label.minX, box.x - 0.3);
        EXPECT_LE(label.maxX, box.x + box.width + 0.3);
        // The baseline at y + 2.5: a digit stands on it.
        EXPECT_NEAR(label.minY, box.y + 2.5, 0.4);
        EXPECT_LE(label.maxY, box.y + box.height);
    }
}

TEST(Geometry, LeadersRunInFourPointColumnsOnTheTitlesLastBaseline) {
    std::string folder = testFolder("geometry-leaders");
    BundleProject project;
    project.cover.title = "Leaders";
    project.options.indexStyle = IndexStyle::leaders;
    project.options.showDateColumn = false;
    project.sections[0].documents = {
        doc("A rather long document title that will certainly wrap onto a second line in the column", 3),
        doc("Short", 1)};
    BundlePlan plan = Planner::solve(project);
    std::string path = folder + "/i.pdf";
    BR::renderIndex(project, plan, path);
    EXPECT_EQ(qpdfCheck(path).status, 0);
    auto reader = openPoppler(path);
    auto r = rasterize(reader.get(), 0, 8);

    int checked = 0;
    for (const IndexLine& line : plan.index.pages.at(0).lines) {
        if (!line.leaders) continue;
        ASSERT_EQ(line.cells.size(), 3u);
        const IndexCell& title = line.cells[1];
        const IndexCell& reference = line.cells[2];
        double tw = IndexLayout::textWidth(reference.text, false, reference.size);
        double refStart = reference.rect.maxX() - tw;
        // (The band's top point is left out: the header's rule lies on it.)
        auto refInk = ink(r, refStart - 1, line.frame.minY(), reference.rect.maxX() + 1, line.frame.maxY() - 1);
        auto titleInk = ink(r, title.rect.minX(), line.frame.minY(), title.rect.maxX(), line.frame.maxY() - 1);
        ASSERT_FALSE(refInk.empty());
        // The reference stands on the baseline of the title's last line.
        EXPECT_NEAR(refInk.minY, titleInk.minY, 0.3) << title.text;
        // Right-aligned: the width is rounded up, so the ink ends at most a
        // point and a side bearing before the cell's right edge.
        EXPECT_LE(refInk.maxX, reference.rect.maxX() + 0.1);
        EXPECT_GE(refInk.maxX, reference.rect.maxX() - 1.5);

        // Dot centres one pixel row across, 1 point above the baseline.
        double y = refInk.minY + 1.0;
        std::vector<double> centres;
        double runStart = -1;
        for (int px = 0; px < r.width; ++px) {
            double x = (px + 0.5) / r.scale;
            bool dark = x < refStart - 1 && (r.pixel(x, y) & 0xff) < 200;
            if (dark && runStart < 0) runStart = px / r.scale;
            if (!dark && runStart >= 0) {
                centres.push_back((runStart + px / r.scale) / 2);
                runStart = -1;
            }
        }
        // Drop the title's own glyphs: dots are the evenly spaced tail.
        std::vector<double> dots;
        for (std::size_t k = centres.size(); k-- > 0;) {
            if (!dots.empty() && std::fabs(dots.back() - centres[k] - 4) > 0.3) break;
            dots.push_back(centres[k]);
        }
        ASSERT_GE(dots.size(), 5u) << title.text;
        for (double x : dots) EXPECT_NEAR(std::fmod(x, 4.0), 0, 0.2) << x;
        EXPECT_LT(dots.front(), refStart - 5);
        EXPECT_GE(dots.front(), refStart - 9);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

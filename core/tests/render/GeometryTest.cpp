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

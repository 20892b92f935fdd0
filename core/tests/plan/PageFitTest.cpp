/*
 * Checks how a source page is fitted onto paper: shownSize gives its size after turning, place
 * turns that size into a page, a frame and a scale, and transform maps the crop box onto the
 * frame. The last test runs the three in that order, since each step takes the result of the one
 * before. The other tests pin single steps with tables of inputs and expected values. The y axis
 * points up, so a band at the bottom raises the frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "pagefit/PageFit.h"

using namespace plenwick;

namespace {

constexpr Size letter{612, 792};
constexpr Size a4{595.28, 841.89};

void expectRectNear(Rect actual, Rect expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

}  // namespace

TEST(PageFit, ShownSizeTurnsForQuarterTurnsOnly) {
    struct Row {
        std::int64_t rotation;
        Size shown;
    };
    const Rect crop{10, 20, 612, 792};
    // Whole turns drop out, so 450 counts as 90, and an angle that is no multiple of 90 leaves the
    // page upright. The smallest and largest 64-bit values leave -8 and 7 after whole turns, so
    // they are upright too; negating the smallest would overflow.
    for (const Row& r : {Row{0, {612, 792}}, Row{90, {792, 612}}, Row{180, {612, 792}}, Row{270, {792, 612}},
                         Row{-90, {792, 612}}, Row{-180, {612, 792}}, Row{450, {792, 612}}, Row{-450, {792, 612}},
                         Row{45, {612, 792}}, Row{-45, {612, 792}}, Row{std::numeric_limits<std::int64_t>::min(), {612, 792}},
                         Row{std::numeric_limits<std::int64_t>::max(), {612, 792}}}) {
        SCOPED_TRACE(r.rotation);
        EXPECT_EQ(PageFit::shownSize(crop, r.rotation), r.shown);
    }
}

TEST(PageFit, PlaceOnPaper) {
    struct Row {
        const char* name;
        Size shown;
        std::optional<Size> paper;
        double band;
        bool top;
        Size page;
        Rect frame;
        double scale;
    };
    // The turned paper is 841.89 by 595.28 and the band takes 30 off its height. The ratios are
    // 1.063 across and 565.28 / 612 = 0.9237 down; the smaller one counts, and 1.0 keeps small
    // pages from being enlarged.
    const double landscapeScale = std::min({841.89 / 792, 565.28 / 612, 1.0});
    // With a band of 30 on letter paper, 762 of 792 points are left: the scale is 0.9621 and the
    // frame is 588.8 wide, 11.6 from the left. Only its y depends on the side of the band, 0 for
    // the top and 30 for the bottom.
    const Row rows[] = {
        {"no paper", {300, 400}, std::nullopt, 30, false, {300, 400}, {0, 0, 300, 400}, 1},
        {"small page centred", {300, 400}, letter, 0, false, letter, {156, 196, 300, 400}, 1},
        {"negative band is no band", {300, 400}, letter, -5, true, letter, {156, 196, 300, 400}, 1},
        {"band at the top", {612, 792}, letter, 30, true, letter,
         {(612 - 612 * 762.0 / 792) / 2, 0, 612 * 762.0 / 792, 762}, 762.0 / 792},
        {"band at the bottom", {612, 792}, letter, 30, false, letter,
         {(612 - 612 * 762.0 / 792) / 2, 30, 612 * 762.0 / 792, 762}, 762.0 / 792},
        {"landscape turns the paper", {792, 612}, a4, 30, false, {841.89, 595.28},
         {(841.89 - 792 * landscapeScale) / 2, 30 + (565.28 - 612 * landscapeScale) / 2, 792 * landscapeScale,
          612 * landscapeScale},
         landscapeScale},
        {"square keeps portrait paper", {1000, 1000}, letter, 0, false, letter, {0, (792 - 612) / 2.0, 612, 612}, 0.612},
        {"degenerate size divides by 1", {0, 0.5}, letter, 0, false, letter, {306, 395.75, 0, 0.5}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        PageFit::Placement p = PageFit::place(r.shown, r.paper, r.band, r.top);
        EXPECT_EQ(p.page, r.page);
        EXPECT_NEAR(p.scale, r.scale, 1e-12);
        expectRectNear(p.frame, r.frame);
    }
    // The expected frame above is built from the same formula, so this ties the scale to a plain
    // number as well.
    EXPECT_NEAR(landscapeScale, 0.9237, 5e-5);
}

TEST(PageFit, RotationMatricesAreExactForQuarterTurns) {
    EXPECT_EQ(AffineTransform::rotation(0), (AffineTransform{1, 0, 0, 1, 0, 0}));
    // Exact equality rules out plain std::cos here, which gives about 6e-17 instead of 0 for a
    // right angle.
    EXPECT_EQ(AffineTransform::rotation(90), (AffineTransform{0, 1, -1, 0, 0, 0}));
    EXPECT_EQ(AffineTransform::rotation(-90), (AffineTransform{0, -1, 1, 0, 0, 0}));
    EXPECT_EQ(AffineTransform::rotation(180), (AffineTransform{-1, 0, -0.0, -1, 0, 0}));
    EXPECT_EQ(AffineTransform::rotation(-270), AffineTransform::rotation(90));
}

// The transform maps the crop box's corners onto the frame's corners, turned
// the way a viewer shows the page.
TEST(PageFit, TransformMapsTheCropBoxOntoTheFrame) {
    // The box starts away from the origin and isn't square, so a forgotten offset or swapped sides
    // would show.
    const Rect crop{20, 30, 200, 100};
    struct Row {
        std::int64_t rotation;
        Point topLeftGoesTo;  // where the crop box's top-left corner lands
    };
    for (const Row& r : {Row{0, {0, 1}}, Row{90, {1, 1}}, Row{-270, {1, 1}}, Row{180, {1, 0}}, Row{270, {0, 0}},
                         Row{-90, {0, 0}}, Row{45, {0, 1}}}) {
        SCOPED_TRACE(r.rotation);
        const Size shown = PageFit::shownSize(crop, r.rotation);
        // Upright, the 200 by 100 page keeps scale 1 and is centred in the 280 points above the
        // band: x is 50 and y is 20 + 90 = 110.
        const PageFit::Placement p = PageFit::place(shown, Size{300, 300}, 20, false);
        const AffineTransform t = PageFit::transform(crop, r.rotation, p.frame, p.scale);
        // Every corner of the crop box lands on a corner of the frame, exactly.
        for (Point corner : {Point{20, 30}, Point{220, 30}, Point{20, 130}, Point{220, 130}}) {
            Point q = t.apply(corner);
            EXPECT_TRUE(q.x == p.frame.minX() || q.x == p.frame.maxX()) << q.x;
            EXPECT_TRUE(q.y == p.frame.minY() || q.y == p.frame.maxY()) << q.y;
        }
        // The loop above would also pass for a page turned the wrong way, so one known corner
        // settles the direction. In the table 1 stands for the frame's far side and 0 for its near
        // side.
        const Point q = t.apply({20, 130});
        EXPECT_EQ(q.x, r.topLeftGoesTo.x ? p.frame.maxX() : p.frame.minX());
        EXPECT_EQ(q.y, r.topLeftGoesTo.y ? p.frame.maxY() : p.frame.minY());
    }
}

// The exhibit stamp's rectangle: top right, 22 points from both edges, 26
// points high, the text's width plus 8 points either side; the page label's
// position does not move it.
#include <gtest/gtest.h>

#include "render/DocumentPages.h"

using namespace plenwick;
namespace BR = plenwick::BundleRenderer;

TEST(ExhibitStamp, RectangleInTheTopRightCorner) {
    struct Case {
        double textWidth, pw, ph;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {100, 612, 792, {474, 744, 116, 26}},    // letter
        {100, 792, 612, {654, 564, 116, 26}},    // landscape
        {0, 595, 842, {557, 794, 16, 26}},       // an empty text keeps its padding
        {57.5, 300, 200, {204.5, 152, 73.5, 26}},
    };
    for (const Case& c : cases) {
        const Rect r = BR::exhibitStampRect(c.textWidth, c.pw, c.ph);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x) << c.textWidth;
        EXPECT_DOUBLE_EQ(r.y, c.expected.y) << c.textWidth;
        EXPECT_DOUBLE_EQ(r.width, c.expected.width) << c.textWidth;
        EXPECT_DOUBLE_EQ(r.height, c.expected.height) << c.textWidth;
        // Right and top edges at the margin.
        EXPECT_DOUBLE_EQ(r.x + r.width, c.pw - BR::kEdgeMargin);
        EXPECT_DOUBLE_EQ(r.y + r.height, c.ph - BR::kEdgeMargin);
    }
}
